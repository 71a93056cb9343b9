// Names that no other file has taken, tried until the system makes one: the same on every
// platform, since the exclusive creation is the system's (createNewFile, makeDirectory).
#include <cerrno>
#include <cstdio>
#include <random>

#include "system/files.h"

namespace {

constexpr int attempts = 100;

template <typename Make>
std::string makeUnique(const std::string& folder, const std::string& prefix, int* error,
                       Make make) {
    static std::mt19937 random{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    *error = EEXIST;
    for (int attempt = 0; attempt < attempts && *error == EEXIST; ++attempt) {
        std::string path = folder;
        if (!path.empty() && path.back() != systemSeparator && path.back() != '/')
            path += systemSeparator;
        path += prefix;
        for (int i = 0; i < 6; ++i) path += letters[random() % (sizeof letters - 1)];
        *error = make(path);
        if (*error == 0) return path;
    }
    return std::string();
}

}  // namespace

std::string createUniqueFile(const std::string& folder, const std::string& prefix, int* error) {
    return makeUnique(folder, prefix, error, [](const std::string& path) {
        int failed = 0;
        if (std::FILE* file = createNewFile(path, &failed)) std::fclose(file);
        return failed;
    });
}

std::string makeUniqueDirectory(const std::string& folder, const std::string& prefix, int* error) {
    return makeUnique(folder, prefix, error, makeDirectory);
}
