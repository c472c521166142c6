#include "files/Folder.h"

#include "error/Error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace files {

namespace {

// A path as a message quotes it: whole up to this many characters, else its start and its end
// (the folder's own name) around an ellipsis, so that a 4 KB path still leaves a short message.
constexpr qsizetype MostShown = 60;
constexpr qsizetype StartShown = 20;

std::string shortened(const std::string &path)
{
    const QString whole = QFile::decodeName(QByteArray::fromStdString(path));
    if (whole.size() <= MostShown)
        return whole.toStdString();
    qsizetype head = StartShown;
    if (whole[head - 1].isHighSurrogate())
        --head;
    qsizetype tail = whole.size() - (MostShown - StartShown - 1);
    if (whole[tail].isLowSurrogate())
        ++tail;
    return (whole.left(head) + QChar(0x2026) + whole.mid(tail)).toStdString();
}

[[noreturn]] void failToRead(const std::string &path, const std::error_code &error)
{
    // The system short of memory for the listing is the program short of it: error 7's message.
    if (error == std::errc::not_enough_memory)
        throw Error(ErrorNumber::OutOfMemory);
    const std::string shown = shortened(path);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        throw Error(ErrorNumber::PathNotFound, "Den Ordner „" + shown + "“ gibt es nicht.");
    throw Error(ErrorNumber::PathFileAccessError,
                "Der Ordner „" + shown + "“ kann nicht gelesen werden.");
}

bool canRead(const std::string &path)
{
    std::error_code error;
    fs::directory_iterator probe(path, error);
    return !error;
}

} // namespace

FolderEntries readFolder(const std::string &path)
{
    // readdir itself, not std::filesystem: a path object per entry made a folder of 200 000
    // files take three times as long as the listing needs.
    struct Closer
    {
        void operator()(DIR *dir) const { closedir(dir); }
    };
    const std::unique_ptr<DIR, Closer> dir(opendir(path.c_str()));
    if (!dir)
        failToRead(path, std::error_code(errno, std::generic_category()));
    FolderEntries entries;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                failToRead(path, std::error_code(errno, std::generic_category()));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        // The type comes from the directory entry where it can; links are followed, and a
        // dangling link or a link loop is simply neither.
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat status
            { };
            type = fstatat(dirfd(dir.get()), entry->d_name, &status, 0) != 0 ? DT_UNKNOWN
                    : S_ISDIR(status.st_mode)                                ? DT_DIR
                    : S_ISREG(status.st_mode)                                ? DT_REG
                                                                             : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            entries.folders.emplace_back(name);
        else if (type == DT_REG)
            entries.files.push(name);
    }
    return entries;
}

std::string normalFolderPath(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        absolute = fs::path(path);
    std::string normal = absolute.lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string findStartFolder()
{
    std::error_code error;
    const std::string current = fs::current_path(error).native();
    if (!error && canRead(current))
        return normalFolderPath(current);
    const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
    if (canRead(home))
        return normalFolderPath(home);
    return "/";
}

} // namespace files
