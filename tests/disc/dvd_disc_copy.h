#pragma once
// A copy of the authored test disc's VIDEO_TS folder in the temporary
// folder, for a test that damages or edits its files.

#include "disc/dvd_disc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class DamagedDisc {
public:
    DamagedDisc()
    {
        root_ = std::filesystem::temp_directory_path() /
                ("stelvano_dvd_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::copy(dvd_disc::folder(), root_, std::filesystem::copy_options::recursive);
    }
    ~DamagedDisc() { std::filesystem::remove_all(root_); }
    DamagedDisc(const DamagedDisc&) = delete;
    DamagedDisc& operator=(const DamagedDisc&) = delete;

    std::filesystem::path file(const char* name) const { return root_ / "VIDEO_TS" / name; }
    const std::filesystem::path& root() const { return root_; }
    void truncate(const char* name, uintmax_t size) const { std::filesystem::resize_file(file(name), size); }
    // Overwrites the file's bytes from `offset` on with 0xff.
    void scribble(const char* name, int64_t offset) const
    {
        const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file(name)));
        write(name, offset, std::string(static_cast<size_t>(size - offset), '\xff'));
    }
    // Overwrites the file's bytes at `offset` with `bytes`.
    void write(const char* name, int64_t offset, const std::string& bytes) const
    {
        std::fstream io(file(name), std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(offset);
        io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path root_;
};
