/*
 * Holds one dlopen handle at a time: a load drops the library held before it, so pointers from
 * Symbol must not be used after the next Load or Unload.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace mp {

DynLib::~DynLib() { Unload(); }

bool DynLib::Load(const std::string& path) {
    Unload();
    std::string native = NativePath(path);
    // RTLD_NOW makes unresolved symbols fail here.
    handle_ = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "cannot load library";
        return false;
    }
    error_.clear();
    return true;
}

void* DynLib::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_, name);
}

void DynLib::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace mp
