// The SPI flash on a host: kept in a file (HWTEST_FLASH) from before the
// firmware's first line, and flash images read and written for scripts and
// sessions. An image stands for its bytes from address 0, erased (0xFF)
// after; it is written without its trailing erased bytes.
#pragma once

#include <cstddef>
#include <string>

#include "target.h"

// HWTEST_FLASH's file as the flash, if set (options.h): exactly
// SPIFLASH_SIZE bytes, mapped shared, so that a write or an erase is in
// the file when its call returns and a program killed right after loses
// nothing; a missing file is made erased (whole: a new file renamed into
// place). A file of another size, not a regular file, one that cannot be
// opened for reading and writing, or one another program has open as its
// flash ("in use") stops the program with status 2, the file unchanged.
// Once, before main; nothing when HWTEST_FLASH is unset.
void flash_file_open();

// While recording (HWTEST_RECORD), the flash file as it was when it was
// opened, without its trailing erased bytes; nullptr with no flash file.
const std::string *flash_file_at_start();

// A copy of the program that runs behind another (the window's checkpoints)
// keeps the flash as its own bytes from now on, the file left to the other;
// made the program again, it puts its bytes into the file and keeps them
// there. Nothing without a flash file.
void flash_file_private();
void flash_file_shared();

// How many of the first `length` bytes count: those up to the last one
// that is not erased.
std::size_t flash_image_length(const u8 *bytes, std::size_t length);

// The image at `path` into `bytes`; "" or why it cannot be used (not
// readable, not a regular file, or longer than the flash: then *too_long).
std::string flash_image_read(const std::string &path, std::string &bytes, bool *too_long = nullptr);

// The flash's bytes as an image at `path`, written whole, without the
// trailing erased bytes; false with errno set when it cannot be.
bool flash_image_write(const std::string &path, const u8 *flash);

// The image laid over the flash: its bytes from address 0, erased after.
void flash_image_load(const std::string &bytes);
