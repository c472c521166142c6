# Walls between the rooms. A room that must not use a library, or must not reach another room,
# gets an include directory, searched before every other, that holds a stand-in for each of the
# headers it must not include; the stand-in stops the compile and says why, in words of its own
# ("zinoskop wall: ..."), whatever the compiler. Leaving a library off a room's link alone would
# not do: <QtWidgets/QWidget> resolves through Qt's common include directory, libwmf's headers lie
# in /usr/include, and every room's headers are named from src/, which every room searches.

# Writes the stand-in at `path` that stops a compile with `message`; one already so is left as it
# is, so that nothing that includes it is built again.
function(zinoskop_wall_file path message)
    set(text "#error \"zinoskop wall: ${message}\"\n")
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${text}")
endfunction()

# Writes into `out`/`prefix`/ one stand-in for every file in `from`.
function(zinoskop_stand_ins out from prefix message)
    file(GLOB names LIST_DIRECTORIES false RELATIVE "${from}" "${from}/*")
    if(NOT names)
        message(FATAL_ERROR "No headers found in ${from} to wall off")
    endif()
    foreach(name IN LISTS names)
        set(path "${out}/${prefix}/${name}")
        if(IS_DIRECTORY "${path}")
            continue() # a module's own header, named as its directory
        endif()
        zinoskop_wall_file("${path}" "${message}")
    endforeach()
endfunction()

set(ZINOSKOP_NO_WIDGETS_DIR "${CMAKE_BINARY_DIR}/walls/no-widgets")
set(ZINOSKOP_NO_LIBWMF_DIR "${CMAKE_BINARY_DIR}/walls/no-libwmf")
set(ZINOSKOP_NO_XCB_DIR "${CMAKE_BINARY_DIR}/walls/no-xcb")

get_target_property(qt_widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER qt_widgets_dirs INCLUDE REGEX "/QtWidgets$")
if(NOT qt_widgets_dirs)
    message(FATAL_ERROR "Qt6::Widgets names no QtWidgets include directory")
endif()
list(GET qt_widgets_dirs 0 qt_widgets_dir)
# Both <QtWidgets/QWidget> and <QWidget>: the latter would otherwise fail for want of the
# directory, in the compiler's own words.
foreach(prefix QtWidgets .)
    zinoskop_stand_ins("${ZINOSKOP_NO_WIDGETS_DIR}" "${qt_widgets_dir}" ${prefix}
        "Qt Widgets are the toolkit's alone (src/window/toolkit/): use its controls")
endforeach()

find_path(LIBWMF_HEADERS_DIR libwmf/api.h REQUIRED)
zinoskop_stand_ins("${ZINOSKOP_NO_LIBWMF_DIR}" "${LIBWMF_HEADERS_DIR}/libwmf" libwmf
    "libwmf's headers are the metafile player's alone (src/picture/wmf/WmfPlayer.cpp)")

find_path(XCB_HEADERS_DIR xcb/xcb.h REQUIRED)
zinoskop_stand_ins("${ZINOSKOP_NO_XCB_DIR}" "${XCB_HEADERS_DIR}/xcb" xcb
    "libxcb is the platform room's alone (src/platform/): ask it what the display server says")

# Walls `target` off from what it must not include: any of WIDGETS, LIBWMF and XCB.
function(zinoskop_walls target)
    foreach(what IN LISTS ARGN)
        if(what STREQUAL "WIDGETS")
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_NO_WIDGETS_DIR}")
        elseif(what STREQUAL "LIBWMF")
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_NO_LIBWMF_DIR}")
        elseif(what STREQUAL "XCB")
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_NO_XCB_DIR}")
        else()
            message(FATAL_ERROR "zinoskop_walls: unknown wall ${what}")
        endif()
    endforeach()
endfunction()

# The rooms under src/, each by the headers it owns (globs from src/), from the bottom up: a room
# may reach only rooms below it, and of those only what its line in the README's table names.
set(ZINOSKOP_ROOMS errors files picture_types wmf wmf_inside raster picture_display picture work
    toolkit toolkit_inside window platform)
set(zinoskop_room_errors "error/*.h")
set(zinoskop_room_files "files/*.h")
set(zinoskop_room_picture_types "picture/Picture.h;picture/RenderOutcome.h")
set(zinoskop_room_wmf "picture/wmf/WmfPicture.h") # the metafile room's door
set(zinoskop_room_wmf_inside "picture/wmf/Wmf*.h")
set(zinoskop_room_raster "picture/raster/*.h")
set(zinoskop_room_picture_display "picture/Display.h") # the facade's door for the platform
set(zinoskop_room_picture "picture/*.h")
set(zinoskop_room_work "work/*.h")
set(zinoskop_room_toolkit "window/toolkit/*.h")
set(zinoskop_room_toolkit_inside "window/toolkit/internal/*.h")
set(zinoskop_room_window "window/*.h;display/*.h;selection/*.h")
set(zinoskop_room_platform "platform/*.h")
set(zinoskop_room_words_errors "the error numbers'")
set(zinoskop_room_words_files "the folder model's")
set(zinoskop_room_words_picture_types "the picture types'")
set(zinoskop_room_words_wmf "the metafile room's")
set(zinoskop_room_words_wmf_inside "the metafile room's own (its door is picture/wmf/WmfPicture.h)")
set(zinoskop_room_words_raster "the raster engine's (its door is picture/Loader.h)")
set(zinoskop_room_words_picture_display "the picture facade's door for the display's profile")
set(zinoskop_room_words_picture "the picture facade's")
set(zinoskop_room_words_work "the work room's (the toolkit's controls use it)")
set(zinoskop_room_words_toolkit "the toolkit's")
set(zinoskop_room_words_toolkit_inside "the toolkit's own (its public headers are its door)")
set(zinoskop_room_words_window "the window's, which lies above")
set(zinoskop_room_words_platform "the platform room's (the program asks it)")

set(ZINOSKOP_ROOM_WALLS_DIR "${CMAKE_BINARY_DIR}/walls/rooms")
foreach(room IN LISTS ZINOSKOP_ROOMS)
    set(owned "")
    foreach(glob IN LISTS zinoskop_room_${room})
        file(GLOB found CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/src"
            "${PROJECT_SOURCE_DIR}/src/${glob}")
        list(APPEND owned ${found})
    endforeach()
    # The types and two doors (the metafile room's, the display profile's) lie in the directories
    # of the rooms above them.
    if(room STREQUAL "picture")
        list(REMOVE_ITEM owned picture/Picture.h picture/RenderOutcome.h picture/Display.h)
    elseif(room STREQUAL "wmf_inside")
        list(REMOVE_ITEM owned picture/wmf/WmfPicture.h)
    endif()
    if(NOT owned)
        message(FATAL_ERROR "The room ${room} owns no header")
    endif()
    set(zinoskop_room_headers_${room} ${owned})
    # A header that moved to another room must not stay walled off here from an earlier configure.
    file(GLOB_RECURSE stale RELATIVE "${ZINOSKOP_ROOM_WALLS_DIR}/${room}"
        "${ZINOSKOP_ROOM_WALLS_DIR}/${room}/*")
    list(REMOVE_ITEM stale ${owned})
    if(stale)
        list(TRANSFORM stale PREPEND "${ZINOSKOP_ROOM_WALLS_DIR}/${room}/")
        file(REMOVE ${stale})
    endif()
    foreach(header IN LISTS owned)
        zinoskop_wall_file("${ZINOSKOP_ROOM_WALLS_DIR}/${room}/${header}"
            "this room may not reach ${header}, ${zinoskop_room_words_${room}}")
    endforeach()
endforeach()

# Walls `target`, a room's library, off every room but those it OWNs and those it may REACH.
function(zinoskop_room target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OWN;REACH")
    foreach(room IN LISTS arg_OWN arg_REACH)
        if(NOT room IN_LIST ZINOSKOP_ROOMS)
            message(FATAL_ERROR "zinoskop_room: unknown room ${room}")
        endif()
    endforeach()
    foreach(room IN LISTS ZINOSKOP_ROOMS)
        if(NOT room IN_LIST arg_OWN AND NOT room IN_LIST arg_REACH)
            target_include_directories(${target} BEFORE PRIVATE "${ZINOSKOP_ROOM_WALLS_DIR}/${room}")
        endif()
    endforeach()
endfunction()
