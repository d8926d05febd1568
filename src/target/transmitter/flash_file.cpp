// The flash in a file, and flash images.
#include "target/transmitter/flash_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target/transmitter/command_line.h"
#include "target/transmitter/devices.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/picture.h"

namespace {

// Set before main: constant-initialised only.
std::string *at_start = nullptr;
// Stays set after flash_file_private moves the flash elsewhere, so that flash_file_shared can find
// its way back; null means there is no flash file.
u8 *in_file = nullptr; // the file's bytes, mapped shared

[[noreturn]] void refuse(const char *path, const std::string &why) {
    std::fprintf(stderr, "%s: the flash file %s: %s\n", options_program(),
                 cli_shown(path, 0).c_str(), why.c_str());
    std::exit(2);
}

// One write may take fewer bytes than asked, so it goes on from where the last one stopped. On
// false, errno holds the reason for the caller's message.
bool write_all(int fd, const u8 *bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, and the caller would report a stale one.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= std::size_t(n);
    }
    return true;
}

// A missing flash file made erased: written whole beside it, then put in
// place unless another program made it meanwhile (then that one stands).
// "" or why not.
std::string make_erased(const char *path) {
    const std::string file = path;
    const std::size_t slash = file.rfind('/');
    // Keeps its trailing slash, so the new file lands in the same folder, where a rename or a link
    // stays within one file system. With process id 42, "a/f.bin" is made as "a/.f.bin.42.part".
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string temp =
        folder + "." + file.substr(folder.size()) + "." + std::to_string(getpid()) + ".part";
    // A file of this name is a dead program's: this one's id is ours now.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::string("cannot make it: ") + std::strerror(errno);
    static const struct Erased {
        u8 bytes[SPIFLASH_SECTOR];
        Erased() noexcept { std::memset(bytes, 0xFF, sizeof bytes); }
    } erased;
    bool ok = true;
    for (u32 at = 0; ok && at < SPIFLASH_SIZE; at += SPIFLASH_SECTOR)
        ok = write_all(fd, erased.bytes, sizeof erased.bytes);
    // On the disk before it gets its name, so that a crash cannot leave a file at `path` with its
    // bytes missing.
    ok = ok && fsync(fd) == 0;
    // Taken before close and unlink can change errno. A failed close counts only when nothing
    // failed earlier, so the first reason is the one told.
    int why = errno;
    if (close(fd) != 0 && ok) ok = false, why = errno;
    if (ok && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
        why = errno;
        // A file system without the no-replace rename: a link never replaces either.
        if (why == EINVAL || why == ENOSYS) why = link(temp.c_str(), path) == 0 ? 0 : errno;
        ok = why == 0 || why == EEXIST; // made meanwhile by another: that one stands
    }
    // After a rename this name is already gone and the call does nothing; after a link it drops
    // the second name, and after a failure the partial file.
    unlink(temp.c_str());
    return ok ? "" : std::string("cannot make it: ") + std::strerror(why);
}

} // namespace

void flash_file_open() {
    const char *path = options_flash();
    if (!path) return;
    // Not blocking on a FIFO: only a regular file is a flash.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string why = make_erased(path);
        if (!why.empty()) refuse(path, why);
        // Opened by name again, since the file there may be another program's; the checks below
        // then hold for that one too.
        fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0)
        refuse(path, std::string("cannot open it to read and write: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) refuse(path, std::strerror(errno));
    if (const char *why = not_regular(st)) refuse(path, why);
    // Checked before the mapping: touching a page past a shorter file's end would kill the program
    // with SIGBUS.
    if (st.st_size != SPIFLASH_SIZE)
        refuse(path, "it is " + std::to_string(st.st_size) + " bytes, not the flash's " +
                         std::to_string(SPIFLASH_SIZE));
    // One program's flash at a time: the lock lasts as long as the program.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        refuse(path, errno == EWOULDBLOCK ? "in use by another program"
                                          : std::string("cannot lock it: ") + std::strerror(errno));
    // The mapping would outlive a close of `fd`, but the lock would not, so `fd` stays open.
    void *memory = mmap(nullptr, SPIFLASH_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) refuse(path, std::string("cannot map it: ") + std::strerror(errno));
    u8 *bytes = static_cast<u8 *>(memory);
    in_file = bytes;
    flash_place(bytes);
    // A copy, since the mapped bytes change with the firmware's first write.
    if (options_record())
        at_start = new std::string(reinterpret_cast<const char *>(bytes),
                                   flash_image_length(bytes, SPIFLASH_SIZE));
}

const std::string *flash_file_at_start() { return at_start; }

void flash_file_private() {
    if (!in_file) return;
    // Must come before the copy: flash_bytes() then gives the flash's own memory rather than the
    // file's.
    flash_place(nullptr);
    std::memcpy(flash_bytes(), in_file, SPIFLASH_SIZE);
}

void flash_file_shared() {
    // Already in the file: nothing to bring back, and memcpy may not copy a range onto itself.
    if (!in_file || flash_bytes() == in_file) return;
    std::memcpy(in_file, flash_bytes(), SPIFLASH_SIZE);
    flash_place(in_file);
}

// Only the tail is cut: 12 FF 34 FF FF gives 3, the FF in the middle kept. A wholly erased flash
// gives 0.
std::size_t flash_image_length(const u8 *bytes, std::size_t length) {
    while (length > 0 && bytes[length - 1] == 0xFF)
        --length;
    return length;
}

// `bytes` is the image only when the result is ""; a read that fails midway leaves there what came
// before it.
std::string flash_image_read(const std::string &path, std::string &bytes, bool *too_long) {
    bytes.clear();
    if (too_long) *too_long = false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("cannot read it: ") + std::strerror(errno);
    struct stat st;
    const char *why = fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st);
    if (!why && st.st_size > SPIFLASH_SIZE) {
        close(fd);
        if (too_long) *too_long = true;
        return "it is " + std::to_string(st.st_size) + " bytes, more than the flash's " +
               std::to_string(SPIFLASH_SIZE);
    }
    char chunk[65536];
    while (!why) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::strerror(errno);
        if (n <= 0) break;
        bytes.append(chunk, std::size_t(n));
        // It may have grown since.
        if (bytes.size() > SPIFLASH_SIZE) {
            close(fd);
            bytes.clear();
            if (too_long) *too_long = true;
            return "it is more than the flash's " + std::to_string(SPIFLASH_SIZE) + " bytes";
        }
    }
    close(fd);
    return why ? std::string("cannot read it: ") + why : "";
}

bool flash_image_write(const std::string &path, const u8 *flash) {
    const std::size_t length = flash_image_length(flash, SPIFLASH_SIZE);
    return pic::save_whole(path, [&](std::FILE *f) {
        return length == 0 || std::fwrite(flash, 1, length, f) == length;
    });
}

// Writes straight into the flash's memory, so the flash_watch hook is not told. Bytes past
// SPIFLASH_SIZE are dropped, and an empty image erases everything.
void flash_image_load(const std::string &bytes) {
    u8 *flash = flash_bytes();
    const std::size_t n = bytes.size() < SPIFLASH_SIZE ? bytes.size() : SPIFLASH_SIZE;
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(n), flash);
    std::memset(flash + n, 0xFF, SPIFLASH_SIZE - n);
}
