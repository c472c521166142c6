# Walls between the rooms. A room that must not use a library gets an include directory, searched
# before every other, that holds a stand-in for each of that library's headers; the stand-in
# stops the compile and says which room the library belongs to. Leaving Qt Widgets off a room's
# link alone would not do: <QtWidgets/QWidget> resolves through Qt's common include directory,
# and libwmf's headers lie in /usr/include, which every compile searches.

# Writes into `out`/`prefix`/ one stand-in for every file in `from`.
function(zinoskop_stand_ins out from prefix message)
    file(GLOB names LIST_DIRECTORIES false RELATIVE "${from}" "${from}/*")
    if(NOT names)
        message(FATAL_ERROR "No headers found in ${from} to wall off")
    endif()
    foreach(name IN LISTS names)
        set(text "#error \"${message}\"\n")
        set(path "${out}/${prefix}/${name}")
        if(EXISTS "${path}")
            file(READ "${path}" old)
            if(old STREQUAL text)
                continue()
            endif()
        endif()
        file(WRITE "${path}" "${text}")
    endforeach()
endfunction()

set(ZINOSKOP_NO_WIDGETS_DIR "${CMAKE_BINARY_DIR}/walls/no-widgets")
set(ZINOSKOP_NO_LIBWMF_DIR "${CMAKE_BINARY_DIR}/walls/no-libwmf")

get_target_property(qt_widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER qt_widgets_dirs INCLUDE REGEX "/QtWidgets$")
if(NOT qt_widgets_dirs)
    message(FATAL_ERROR "Qt6::Widgets names no QtWidgets include directory")
endif()
list(GET qt_widgets_dirs 0 qt_widgets_dir)
zinoskop_stand_ins("${ZINOSKOP_NO_WIDGETS_DIR}" "${qt_widgets_dir}" QtWidgets
    "Qt Widgets are the toolkit's alone (src/window/toolkit/): use its controls")

find_path(LIBWMF_HEADERS_DIR libwmf/api.h REQUIRED)
zinoskop_stand_ins("${ZINOSKOP_NO_LIBWMF_DIR}" "${LIBWMF_HEADERS_DIR}/libwmf" libwmf
    "libwmf's headers are the metafile player's alone (src/picture/wmf/WmfPlayer.cpp)")

# Walls `target` off from what it must not include: WIDGETS, LIBWMF or both.
function(zinoskop_walls target)
    foreach(what IN LISTS ARGN)
        if(what STREQUAL "WIDGETS")
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_NO_WIDGETS_DIR}")
        elseif(what STREQUAL "LIBWMF")
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_NO_LIBWMF_DIR}")
        else()
            message(FATAL_ERROR "zinoskop_walls: unknown wall ${what}")
        endif()
    endforeach()
endfunction()
