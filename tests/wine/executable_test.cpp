// KELPFORGE_EXE (the demo's exe, or the screen saver's .scr) as Windows sees the
// file: a 64-bit GUI program with its icon group and version information; and
// every GUI program as a file, needing no DLL but the system's own, small, and
// the same from every build.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Mapped as an image without running anything of it: headers and resources can
// be read in place.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(KELPFORGE_EXE, nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot map " << KELPFORGE_EXE;
    // The loader marks such a mapping in the handle's low bits.
    base_ = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(module_) &
                                                   ~static_cast<ULONG_PTR>(3));
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  const IMAGE_NT_HEADERS64& headers() const {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    return *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base_ + dos->e_lfanew);
  }

  // The resource's bytes, or an empty vector.
  std::vector<unsigned char> resource(LPCSTR name, LPCSTR type) const {
    HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    return {bytes, bytes + SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
  const unsigned char* base_ = nullptr;
};

TEST_F(Executable, IsA64BitGuiProgram) {
  EXPECT_EQ(headers().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(headers().OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "a console opens";
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;  // 0: 256 or more
  BYTE reserved;
  WORD planes;
  WORD bits_per_pixel;
  DWORD bytes;
  WORD id;
};
struct GroupIcon {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

TEST_F(Executable, CarriesIconGroup100WithOne31By25ImageIn256Colours) {
  const std::vector<unsigned char> group = resource(MAKEINTRESOURCEA(100), RT_GROUP_ICON);
  ASSERT_GE(group.size(), sizeof(GroupIcon)) << "no icon group 100";
  const auto& icons = *reinterpret_cast<const GroupIcon*>(group.data());
  EXPECT_EQ(icons.type, 1);
  ASSERT_EQ(icons.count, 1);
  const GroupIconEntry& entry = icons.entries[0];
  EXPECT_EQ(entry.width, 31);
  EXPECT_EQ(entry.height, 25);
  EXPECT_EQ(entry.colours, 0);
  EXPECT_EQ(entry.bits_per_pixel, 8);

  const std::vector<unsigned char> image = resource(MAKEINTRESOURCEA(entry.id), RT_ICON);
  ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  EXPECT_EQ(header.biWidth, 31);
  EXPECT_EQ(header.biHeight, 50) << "colour bitmap and mask, 25 rows each";
  EXPECT_EQ(header.biBitCount, 8);
  EXPECT_TRUE(header.biClrUsed == 0 || header.biClrUsed == 256) << header.biClrUsed;

  // The very image of the icon file the build made from the committed picture
  // (whose pixels the native icon test compares with the picture's).
  std::ifstream file(KELPFORGE_ICON_FILE, std::ios::binary);
  const std::vector<unsigned char> made((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  ASSERT_GT(made.size(), 22u) << "cannot read " << KELPFORGE_ICON_FILE;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), made.begin() + 22, made.end()));

  // And Windows can make an icon of it.
  HICON icon =
      CreateIconFromResourceEx(const_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()),
                               TRUE, 0x00030000, 31, 25, LR_DEFAULTCOLOR);
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
}

TEST(ExecutableFile, CarriesItsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(KELPFORGE_EXE, &ignored);
  ASSERT_GT(size, 0u) << "no version information";
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(KELPFORGE_EXE, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xfeef04bdu);
  EXPECT_EQ(fixed->dwFileVersionMS,
            static_cast<DWORD>(KELPFORGE_VERSION_MAJOR << 16 | KELPFORGE_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(KELPFORGE_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  char* product = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_STREQ(product, "Kelpforge Tunnel");
}

#ifdef KELPFORGE_GUI_PROGRAMS
// Every GUI program as it ships (kelpforge_gui_program lists them), as a file:
// only the system's own DLLs, within the 64 KB an intro has, nothing but the image (no symbols, no
// debugging sections), a PE header that does not change with the time of the build, and no trace of
// where or by whom it was built, so that two builds of one commit give the same bytes.
const char* const GUI_PROGRAMS[] = {KELPFORGE_GUI_PROGRAMS};

std::vector<unsigned char> file_bytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ShippedProgram : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes_ = file_bytes(GetParam());
    ASSERT_GT(bytes_.size(), sizeof(IMAGE_DOS_HEADER)) << "cannot read " << GetParam();
    const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), bytes_.size());
    headers_ = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes_.data() + dos.e_lfanew);
    ASSERT_EQ(headers_->Signature, IMAGE_NT_SIGNATURE);
    const IMAGE_SECTION_HEADER* first = IMAGE_FIRST_SECTION(headers_);
    ASSERT_LE(reinterpret_cast<const unsigned char*>(first + headers_->FileHeader.NumberOfSections),
              bytes_.data() + bytes_.size());
    sections_.assign(first, first + headers_->FileHeader.NumberOfSections);
  }

  // The bytes at an address of the loaded image, or null outside every section.
  const unsigned char* at(DWORD address) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      const DWORD offset = address - section.VirtualAddress;
      if (address >= section.VirtualAddress && offset < section.SizeOfRawData &&
          section.PointerToRawData + offset < bytes_.size()) {
        return bytes_.data() + section.PointerToRawData + offset;
      }
    }
    return nullptr;
  }

  std::vector<unsigned char> bytes_;
  const IMAGE_NT_HEADERS64* headers_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

TEST_P(ShippedProgram, ImportsOnlyTheSystemsOwnDlls) {
  // What every Windows has: what the program uses of mingw's C++ runtime is linked in.
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};
  const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
      at(headers_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress));
  ASSERT_NE(entry, nullptr) << "no import table";
  int imported = 0;
  for (; entry->Name != 0; ++entry, ++imported) {
    const auto* spelt = reinterpret_cast<const char*>(at(entry->Name));
    ASSERT_NE(spelt, nullptr);
    std::string name = spelt;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(system.count(name)) << "needs " << name;
  }
  EXPECT_GT(imported, 0);
}

TEST_P(ShippedProgram, FitsIn64KB) {
  EXPECT_LE(bytes_.size(), 65536u);
}

TEST_P(ShippedProgram, HoldsNoSymbolsNorDebuggingSections) {
  EXPECT_EQ(headers_->FileHeader.PointerToSymbolTable, 0u);
  EXPECT_EQ(headers_->FileHeader.NumberOfSymbols, 0u);
  EXPECT_EQ(headers_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0u);
  for (const IMAGE_SECTION_HEADER& section : sections_) {
    const std::string name(reinterpret_cast<const char*>(section.Name),
                           strnlen(reinterpret_cast<const char*>(section.Name), 8));
    // A name longer than eight letters ("/4") points into the symbols' string
    // table, as every .debug_ section's does.
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    EXPECT_NE(name.front(), '/') << name;
  }
}

TEST_P(ShippedProgram, StampsNoTimeOfBuilding) {
  EXPECT_EQ(headers_->FileHeader.TimeDateStamp, 0u);
}

TEST_P(ShippedProgram, NamesNoFolderOfTheBuild) {
  for (const std::string folder : {KELPFORGE_SOURCE_DIR, KELPFORGE_BINARY_DIR, KELPFORGE_HOME}) {
    if (folder.size() < 2) continue;  // no home, or "/"
    EXPECT_EQ(std::search(bytes_.begin(), bytes_.end(), folder.begin(), folder.end()), bytes_.end())
        << "holds " << folder;
  }
}

// Test names from the file's name: kelpforge-tunnel.exe gives kelpforge_tunnel_exe.
std::string program_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(name.find_last_of("/\\") + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(GuiPrograms, ShippedProgram, ::testing::ValuesIn(GUI_PROGRAMS),
                         program_name);
#endif  // KELPFORGE_GUI_PROGRAMS: built once, in executable-tests, for every program

}  // namespace
