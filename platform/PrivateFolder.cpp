#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool IsPrivateFolder(const std::string& folder, std::string& why) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = folder + " belongs to another user";
        return false;
    }
    // A sticky folder such as /tmp still lets others put files in it.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = folder + " is writable by others";
        return false;
    }
    return true;
}

}  // namespace platform
