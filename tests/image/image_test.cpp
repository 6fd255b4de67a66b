// The flat image: where it lives, what it holds, and what the build refuses.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "linkinit_image.h"

namespace {

// Checks the linked image from three sides: the ELF file, the flat binary made from it, and the
// script that refuses bad images. ReadFile loads raw bytes, giving an empty vector when the file
// can't be opened, and Parse turns them into an Elf whose maps are keyed by section and symbol
// name. The first four tests each parse afresh, so they share no state, and hold the result
// against the LINKINIT_ constants of the build. The last test runs the check script in a shell and
// expects it to fail.
std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Section {
    std::uint32_t type, flags, addr, size;
};

struct Elf {
    Elf32_Ehdr header{};
    std::map<std::string, Section> sections;
    std::map<std::string, std::uint32_t> symbols;
};

// A file shorter than an ELF header comes back with a zeroed header and empty maps, which the
// ELFMAG comparison then rejects.
Elf Parse(const std::string& path) {
    const std::vector<char> bytes = ReadFile(path);
    Elf elf;
    if (bytes.size() < sizeof(Elf32_Ehdr)) return elf;
    std::memcpy(&elf.header, bytes.data(), sizeof elf.header);
    std::vector<Elf32_Shdr> shdrs(elf.header.e_shnum);
    std::memcpy(shdrs.data(), bytes.data() + elf.header.e_shoff, shdrs.size() * sizeof(Elf32_Shdr));
    // Section names are offsets into the string table whose section index is e_shstrndx.
    const char* names = bytes.data() + shdrs[elf.header.e_shstrndx].sh_offset;
    for (const Elf32_Shdr& s : shdrs) {
        elf.sections[names + s.sh_name] = {s.sh_type, s.sh_flags, s.sh_addr, s.sh_size};
        if (s.sh_type == SHT_SYMTAB) {
            // For a symbol table, sh_link is the index of the section that holds its names.
            const char* strtab = bytes.data() + shdrs[s.sh_link].sh_offset;
            for (std::uint32_t i = 0; i < s.sh_size / sizeof(Elf32_Sym); ++i) {
                Elf32_Sym sym;
                std::memcpy(&sym, bytes.data() + s.sh_offset + i * sizeof(Elf32_Sym), sizeof sym);
                // Symbols of equal name overwrite each other, so the map keeps the last one's
                // value.
                elf.symbols[strtab + sym.st_name] = sym.st_value;
            }
        }
    }
    return elf;
}

const std::string kElf = std::string(LINKINIT_IMAGE_DIR) + "/linkinit.elf";
const std::string kBin = std::string(LINKINIT_IMAGE_DIR) + "/linkinit.bin";

TEST(Image, IsAStatic32BitExecutable) {
    const Elf elf = Parse(kElf);
    ASSERT_EQ(std::memcmp(elf.header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(elf.header.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(elf.header.e_machine, EM_386);
    EXPECT_EQ(elf.header.e_type, ET_EXEC);
}

TEST(Image, HoldsNoForbiddenSection) {
    const Elf elf = Parse(kElf);
    const char* forbidden[] = {".data",    ".got",      ".got.plt",      ".plt",        ".rel.text",
                               ".rel.dyn", ".eh_frame", ".eh_frame_hdr", ".init_array", ".fini_array",
                               ".ctors",   ".dtors",    ".dynamic"};
    for (const char* name : forbidden) EXPECT_EQ(elf.sections.count(name), 0u) << name;
    for (const auto& [name, s] : elf.sections) {
        EXPECT_NE(s.type, static_cast<std::uint32_t>(SHT_REL)) << name;
        EXPECT_NE(s.type, static_cast<std::uint32_t>(SHT_DYNAMIC)) << name;
        if (s.flags & SHF_WRITE) {
            EXPECT_EQ(name, ".bss") << "the only writable section is the table's";
        }
    }
}

TEST(Image, EntryIsWhereTheBuildSays) {
    const Elf elf = Parse(kElf);
    EXPECT_EQ(elf.header.e_entry, LINKINIT_ENTRY_ADDRESS);
    // Must be an ASSERT: at() on the next line throws when the symbol is absent.
    ASSERT_EQ(elf.symbols.count("LinkInitEntry"), 1u);
    EXPECT_EQ(elf.symbols.at("LinkInitEntry"), LINKINIT_ENTRY_ADDRESS);
    EXPECT_EQ(LINKINIT_ENTRY_ADDRESS, LINKINIT_FLASH_BASE + LINKINIT_ENTRY_OFFSET);
    ASSERT_EQ(elf.sections.count(".text"), 1u);
    EXPECT_EQ(elf.sections.at(".text").addr, LINKINIT_FLASH_BASE) << "the image starts with code";
}

// The engine hears each reset request at the first instruction of the
// recording function, kept out of line: the header gives its address.
TEST(Image, RequestRecordingIsOutOfLineWhereTheBuildSays) {
    const Elf elf = Parse(kElf);
    const auto at = elf.symbols.find("_ZN8linkinit13RecordRequestEhP15TopologyContextP9HostBlock");
    ASSERT_NE(at, elf.symbols.end());
    EXPECT_EQ(at->second, LINKINIT_RECORD_REQUEST_ADDRESS);
}

TEST(Image, WritableTableIsInRamAndTheFlatImageHoldsNoneOfIt) {
    const Elf elf = Parse(kElf);
    if (elf.sections.count(".bss")) {
        const Section& bss = elf.sections.at(".bss");
        EXPECT_EQ(bss.type, static_cast<std::uint32_t>(SHT_NOBITS));
        EXPECT_GE(bss.addr, LINKINIT_RAM_BASE);
        EXPECT_LT(bss.addr + bss.size, LINKINIT_RAM_BASE + 0x1000);
        EXPECT_EQ(bss.size, LINKINIT_BSS_SIZE);
    }
    const std::uint32_t flat = static_cast<std::uint32_t>(ReadFile(kBin).size());
    EXPECT_EQ(flat, LINKINIT_IMAGE_SIZE);
    std::uint32_t inFlash = 0;
    for (const char* name : {".text", ".rodata"})
        if (elf.sections.count(name))
            inFlash = std::max(inFlash, elf.sections.at(name).addr + elf.sections.at(name).size);
    EXPECT_EQ(flat, inFlash - LINKINIT_FLASH_BASE);
}

struct CheckRun {
    int status;
    std::string output;
};

// The image check (the image build's last step) over elf, writing beside the
// real image under the name out; extra adds definitions such as -DBUDGET=N.
CheckRun RunCheck(const std::string& elf, const std::string& out, const std::string& extra = "") {
    const std::string base = std::string(LINKINIT_IMAGE_DIR) + "/" + out;
    const std::string cmd = std::string(LINKINIT_CMAKE) + " -DELF=" + elf + " -DBIN=" + base + ".bin -DHEADER=" + base +
                            ".h -DOBJCOPY=objcopy -DREADELF=readelf -DNM=nm -DFLASH_BASE=0xFFFC0000 "
                            "-DRAM_BASE=0x90000 " +
                            extra + " -P " LINKINIT_CHECK_SCRIPT " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return {-1, "cannot run " + cmd};
    std::string output;
    std::array<char, 256> buf;
    while (fgets(buf.data(), buf.size(), p)) output += buf.data();
    return {WEXITSTATUS(pclose(p)), output};
}

TEST(Image, CheckRefusesAnImageWithData) {
    const CheckRun run = RunCheck(LINKINIT_BAD_IMAGE, "refused");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("forbidden sections: .data"), std::string::npos) << run.output;
}

// The budget is inclusive: an image of exactly the budget passes, one byte more fails the build.
TEST(Image, CheckHoldsTheImageToItsBudget) {
    const struct {
        std::uint32_t budget;
        bool passes;
    } cases[] = {{LINKINIT_IMAGE_SIZE, true}, {LINKINIT_IMAGE_SIZE - 1, false}, {1024, false}};
    for (const auto& c : cases) {
        const CheckRun run = RunCheck(kElf, "budget", "-DBUDGET=" + std::to_string(c.budget));
        EXPECT_EQ(run.status == 0, c.passes) << c.budget << ": " << run.output;
        const bool refused =
            run.output.find("over its budget of " + std::to_string(c.budget) + " bytes") != std::string::npos;
        EXPECT_EQ(refused, !c.passes) << run.output;
        EXPECT_EQ(std::ifstream(std::string(LINKINIT_IMAGE_DIR) + "/budget.bin").good(), c.passes)
            << "a refused image leaves no flat binary behind";
    }
}

}  // namespace
