// The built .clap, loaded and initialised as a host does, for the CLAP host tests.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clap/clap.h>

#include <dlfcn.h>

namespace mbctest
{
struct ClapLibrary
{
    void* handle = dlopen (MBC_CLAP_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    const clap_plugin_entry_t* entry = handle ? (const clap_plugin_entry_t*) dlsym (handle, "clap_entry") : nullptr;
    bool ready = entry != nullptr && entry->init (MBC_CLAP_BUNDLE);
    ~ClapLibrary()
    {
        if (ready)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }
    const clap_plugin_factory_t* factory() const
    {
        return (const clap_plugin_factory_t*) entry->get_factory (CLAP_PLUGIN_FACTORY_ID);
    }
};
} // namespace mbctest
