// Names that no other file has taken, tried until the system makes one: the same on every
// platform, since the exclusive creation is the system's (createNewFile, makeDirectory).
#include <cerrno>
#include <mutex>
#include <random>

#include "system/files.h"

namespace {

constexpr int attempts = 100;

// Six random letters or digits; the generator is shared by the threads that make names.
std::string randomLetters() {
    static std::mutex taking;
    static std::mt19937 random{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::lock_guard<std::mutex> held(taking);
    std::string six;
    for (int i = 0; i < 6; ++i) six += letters[random() % (sizeof letters - 1)];
    return six;
}

}  // namespace

std::string makeUniqueEntry(const std::string& folder, const std::string& prefix, int* error,
                            const std::function<int(const std::string&)>& make) {
    *error = EEXIST;
    for (int attempt = 0; attempt < attempts && *error == EEXIST; ++attempt) {
        std::string path = folder;
        if (!path.empty() && path.back() != systemSeparator && path.back() != '/')
            path += systemSeparator;
        path += prefix + randomLetters();
        *error = make(path);
        if (*error == 0) return path;
    }
    return std::string();
}

std::string makeUniqueDirectory(const std::string& folder, const std::string& prefix, int* error) {
    return makeUniqueEntry(folder, prefix, error, makeDirectory);
}
