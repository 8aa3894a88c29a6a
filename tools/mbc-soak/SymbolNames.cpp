// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolNames.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <vector>

// Names the function containing an address by reading the loaded object's file from disk and
// scanning each ELF64 symbol table it has for a function symbol whose range covers the address's
// offset from the object's load base. It returns the demangled name, the raw symbol name when
// demangling fails, or an empty string when dladdr, the file or the tables give no match.
std::string functionNameAt (const void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    // Symbol values are compared against this offset, not the absolute address.
    const auto offset = (uintptr_t) address - (uintptr_t) info.dli_fbase;

    std::ifstream in (info.dli_fname, std::ios::binary);
    const std::vector<char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof (Elf64_Ehdr))
        return {};
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (file.data());
    // Rejects a section header table that would run past the end of the file before any header is
    // read.
    if (header->e_shoff == 0 || header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > file.size())
        return {};
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (file.data() + header->e_shoff);

    for (int s = 0; s < header->e_shnum; ++s)
    {
        if (sections[s].sh_type != SHT_SYMTAB || sections[s].sh_link >= header->e_shnum)
            continue;
        // A symbol table's sh_link names its string table; the check above keeps this index in
        // range.
        const auto& strings = sections[sections[s].sh_link];
        const size_t count = sections[s].sh_size / sizeof (Elf64_Sym);
        if (sections[s].sh_offset + sections[s].sh_size > file.size() || strings.sh_offset + strings.sh_size > file.size())
            return {};
        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (file.data() + sections[s].sh_offset);
        for (size_t k = 0; k < count; ++k)
            if (ELF64_ST_TYPE (symbols[k].st_info) == STT_FUNC && offset >= symbols[k].st_value
                && offset < symbols[k].st_value + symbols[k].st_size && symbols[k].st_name < strings.sh_size)
            {
                const char* mangled = file.data() + strings.sh_offset + symbols[k].st_name;
                int status = 0;
                char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
                // A nonzero status falls back to the mangled name; freeing a null pointer does
                // nothing.
                std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
                std::free (demangled);
                return name;
            }
    }
    return {};
}
