/*
 * Lists a folder's visible subfolders and files, brings folder paths into one form and picks a
 * folder to start in. Listing reports failure by throwing an Error with a German sentence. The
 * search for a start folder only probes and moves on to the next candidate.
 */
#include "window/toolkit/Folder.h"

#include "window/toolkit/Error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace toolkit {

namespace {

[[noreturn]] void failToRead(const std::string &path, const std::error_code &error)
{
    // The name's bytes are in the file system's encoding; the message needs UTF-8.
    const std::string shown = QFile::decodeName(QByteArray::fromStdString(path)).toStdString();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        throw Error(ErrorNumber::PathNotFound, "Den Ordner „" + shown + "“ gibt es nicht.");
    throw Error(ErrorNumber::PathFileAccessError,
                "Der Ordner „" + shown + "“ kann nicht gelesen werden.");
}

bool canRead(const std::string &path)
{
    std::error_code error;
    // Opening is the whole test: an empty folder counts as readable.
    fs::directory_iterator probe(path, error);
    return !error;
}

} // namespace

FolderEntries readFolder(const std::string &path)
{
    FolderEntries entries;
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        failToRead(path, error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            failToRead(path, error);
        std::string name = it->path().filename().native();
        if (name.empty() || name.front() == '.')
            continue;
        // The type comes from the directory entry where it can; links are followed, and a
        // dangling link or a link loop is simply neither.
        std::error_code typeError;
        if (it->is_directory(typeError))
            entries.folders.push_back(std::move(name));
        else if (it->is_regular_file(typeError))
            entries.files.push_back(std::move(name));
    }
    // A failed increment makes the iterator equal to the end, so the loop stops as if the folder
    // were done. Without this test a partial listing would pass for a complete one.
    if (error)
        failToRead(path, error);
    return entries;
}

std::string normalFolderPath(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        absolute = fs::path(path);
    // Works on the text alone, without following links: "/a/b/../c/" becomes "/a/c/", then loses
    // its last slash. The size test keeps the root "/" whole.
    std::string normal = absolute.lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string findStartFolder()
{
    // The current folder can fail here when it was removed while the program ran; home comes next,
    // then the root, which is not probed.
    std::error_code error;
    const std::string current = fs::current_path(error).native();
    if (!error && canRead(current))
        return normalFolderPath(current);
    const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
    if (canRead(home))
        return normalFolderPath(home);
    return "/";
}

} // namespace toolkit
