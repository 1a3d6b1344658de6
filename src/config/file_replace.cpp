/*
 * Replaces a file's content by writing the data to a uniquely named hidden file in the same
 * folder, flushing it to disk, giving it the old file's permission bits and renaming it over the
 * target, then flushing the folder. TemporaryFile owns the descriptor and the path, so each error
 * thrown through WriteFailed closes the descriptor and unlinks the temporary file. Release is
 * called only after the rename has succeeded, which hands the path over to the new file.
 */
#include "config/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace marlo {

namespace {

[[noreturn]] void WriteFailed(const std::string& fileName, int error) {
    // The reason text comes from strerror of the errno value passed in.
    throw std::runtime_error("Unable to write to " + fileName + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fFd(fd), fPath(std::move(path)) {}
    ~TemporaryFile() {
        // Close sets the descriptor to -1, so a descriptor is never closed twice.
        if (fFd >= 0) ::close(fFd);
        if (!fPath.empty()) ::unlink(fPath.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fFd; }
    const std::string& Path() const { return fPath; }
    int Close() {
        int result = ::close(fFd);
        fFd = -1;
        return result;
    }
    void Release() { fPath.clear(); }

private:
    int fFd;
    std::string fPath;
};

TemporaryFile CreateBeside(const std::filesystem::path& target, const std::string& fileName) {
    std::random_device random;
    // The temporary file is placed in the target's own folder, so the later rename stays within
    // one file system.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A name looks like ".config.xml.<random>.tmp". O_EXCL never opens an existing file, so a
        // name clash only leads to another try, at most 100 of them; any other open error stops at
        // once.
        const std::string path =
            (folder / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp")).string();
        // 0666 lets the umask decide, as for any new file; an existing file's mode is copied below.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TemporaryFile(fd, path);
        if (errno != EEXIST) WriteFailed(fileName, errno);
    }
    WriteFailed(fileName, EEXIST);
}

}  // namespace

void ReplaceFileContents(const std::string& FileName, std::string_view Data) {
    std::filesystem::path target(FileName);
    std::error_code ec;
    // The link is resolved so the rename replaces the file it points at rather than the link; when
    // resolving fails, the link path itself is used.
    if (std::filesystem::is_symlink(target, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }

    TemporaryFile temporary = CreateBeside(target, FileName);
    struct stat old {};
    // When the target does not exist yet, stat fails and the umask mode stays. The mask keeps the
    // permission, setuid, setgid and sticky bits and drops the file-type bits.
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(temporary.Fd(), old.st_mode & 07777) != 0)
        WriteFailed(FileName, errno);

    const char* data = Data.data();
    size_t left = Data.size();
    // write may store fewer bytes than asked, so the loop advances by what was written; a call cut
    // short by a signal (EINTR) is simply retried.
    while (left > 0) {
        ssize_t written = ::write(temporary.Fd(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            WriteFailed(FileName, errno);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // The data reaches the disk before the rename, so the target name never points at unwritten
    // content.
    if (::fsync(temporary.Fd()) != 0) WriteFailed(FileName, errno);
    if (temporary.Close() != 0) WriteFailed(FileName, errno);
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0) WriteFailed(FileName, errno);
    // After the rename the path names the new file, so it must not be unlinked.
    temporary.Release();

    // Make the rename itself durable; a failure here no longer endangers the content.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace marlo
