#pragma once

#include <dlfcn.h>

#include <string>

namespace retrosig {

// A library of the system opened when first needed instead of linked, so that a program
// that never needs it never loads it (nor what it pulls in). The first failure, opening it or
// finding one of its functions, is kept in French; a library found incomplete is closed
// again, a complete one stays loaded for the program's life.
class SystemLibrary {
public:
    // `package` is the Debian package that brings `file`: the reason names it.
    SystemLibrary(const char* file, const char* package) : file_(file) {
        handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) return;
        // Not installed, or a file of that name that is no library.
        const char* error = dlerror();
        whyNot_ = std::string("bibliothèque ") + file + " (paquet " + package +
                  ") impossible à charger" +
                  (error != nullptr ? std::string(" : ") + error : std::string());
    }
    ~SystemLibrary() {
        if (handle_ != nullptr && !whyNot_.empty()) dlclose(handle_);
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    template <typename Function>
    SystemLibrary& Find(const char* name, Function& into) {
        into = handle_ != nullptr ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
        if (into == nullptr && whyNot_.empty())
            whyNot_ = std::string("fonction ") + name + " absente de " + file_;
        return *this;
    }

    // Empty when the library and every function looked for were found.
    const std::string& WhyNot() const { return whyNot_; }

private:
    const char* file_;
    void* handle_ = nullptr;
    std::string whyNot_;
};

// The functions a loader took from a SystemLibrary once, or why it could not.
template <typename Calls>
struct LoadedCalls {
    Calls calls{};
    std::string whyNot;

    // The calls, or null with `why` set (in French).
    const Calls* Get(std::string& why) const {
        why = whyNot;
        return whyNot.empty() ? &calls : nullptr;
    }
};

}  // namespace retrosig
