#pragma once
// A sysfs tree in which chosen device nodes (pseudo-terminals standing in for
// hidraw nodes) are hidraw devices, laid out as the kernel does: the device
// number's entry under dev/char leads to a device whose subsystem is hidraw.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

namespace testing_support {

class FakeHidrawSysfs {
public:
    FakeHidrawSysfs() {
        char pattern[] = "/tmp/hidraw_sysfs_XXXXXX";
        if (!::mkdtemp(pattern)) return;
        root_ = pattern;
        std::filesystem::create_directories(root_ / "class" / "hidraw");
        std::filesystem::create_directories(root_ / "dev" / "char");
    }
    ~FakeHidrawSysfs() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    FakeHidrawSysfs(const FakeHidrawSysfs&) = delete;
    FakeHidrawSysfs& operator=(const FakeHidrawSysfs&) = delete;

    std::string Root() const { return root_.string(); }

    // Makes the device node `node` a hidraw device of this tree.
    bool Register(const std::string& node) {
        struct stat st {};
        if (root_.empty() || ::stat(node.c_str(), &st) != 0) return false;
        namespace fs = std::filesystem;
        const std::string name = "hidraw" + std::to_string(count_++);
        const fs::path dev = root_ / "devices" / "virtual" / "hidraw" / name;
        fs::create_directories(dev);
        fs::create_directory_symlink("../../../../class/hidraw", dev / "subsystem");
        // A device number given again (a pseudo-terminal closed, another opened) is the new node's.
        const fs::path entry =
            root_ / "dev" / "char" / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        fs::remove(entry);
        fs::create_directory_symlink("../../devices/virtual/hidraw/" + name, entry);
        return true;
    }

private:
    std::filesystem::path root_;
    int count_ = 0;
};

}  // namespace testing_support
