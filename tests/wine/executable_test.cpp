// KELPFORGE_EXE (the demo's exe, or the screen saver's .scr) as Windows sees the
// file: a 64-bit GUI program with its icon group and version information; and
// every GUI program as a file, needing no DLL but the system's own, small, the
// same from every build, made for Windows 7 and later, and declaring in its
// manifest, as the installer does in its own, what it is.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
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
  // advapi32 gives the stack guard its random start (the toolchain's libssp).
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll",
                                        "advapi32.dll"};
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

TEST_P(ShippedProgram, IsMarkedAwareOfTerminalServers) {
  // Without the mark, a Remote Desktop session gives the program per-user
  // copies of the system's folders and settings, kept for programs older than
  // terminal servers.
  EXPECT_TRUE(headers_->OptionalHeader.DllCharacteristics &
              IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE)
      << std::hex << headers_->OptionalHeader.DllCharacteristics;
}

TEST_P(ShippedProgram, NeedsWindows7AsSystemAndSubsystem) {
  const IMAGE_OPTIONAL_HEADER64& header = headers_->OptionalHeader;
  EXPECT_EQ(header.MajorSubsystemVersion, 6);
  EXPECT_EQ(header.MinorSubsystemVersion, 1);
  EXPECT_EQ(header.MajorOperatingSystemVersion, 6);
  EXPECT_EQ(header.MinorOperatingSystemVersion, 1);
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

// What a file's manifest declares, read by the system's own parser from an
// activation context made of it, as the loader makes one at the start: an
// element in the wrong namespace counts for nothing there.
struct Declaration {
  const char* file;
  ACTCTX_REQUESTED_RUN_LEVEL run_level;
  // The form before Windows 10 1607: true/pm is per monitor on 8.1, and the
  // system's scale on Vista, 7 and 8; true is the system's scale everywhere.
  const wchar_t* dpi_aware;
};

// Every GUI program runs with the user's rights, per monitor; so do the
// installer and its uninstaller, which ask for an administrator's only for all
// users, and NSIS's dialogs scale with the system where the second form
// (PerMonitorV2) is unknown.
std::vector<Declaration> declarations() {
  std::vector<Declaration> all;
  for (const char* program : GUI_PROGRAMS) {
    all.push_back({program, ACTCTX_RUN_LEVEL_AS_INVOKER, L"true/pm"});
  }
  all.push_back({KELPFORGE_INSTALLER, ACTCTX_RUN_LEVEL_AS_INVOKER, L"true"});
  all.push_back({KELPFORGE_UNINSTALLER, ACTCTX_RUN_LEVEL_AS_INVOKER, L"true"});
  return all;
}

void PrintTo(const Declaration& declaration, std::ostream* out) {
  *out << declaration.file;
}

std::string narrow(const std::wstring& text) {
  return {text.begin(), text.end()};  // the settings' values are ASCII
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

class Manifest : public ::testing::TestWithParam<Declaration> {
 protected:
  void SetUp() override {
    const std::string file = GetParam().file;
    const std::wstring path(file.begin(), file.end());
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // the manifest a process starts with
    context_ = CreateActCtxW(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE)
        << "no manifest the system can read in " << file << ", error " << GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }

  // A windowsSettings element's text; empty when there is none.
  std::wstring setting(const wchar_t* name_space, const wchar_t* name) const {
    wchar_t value[256]{};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, name_space, name, value, std::size(value), &written)) {
      return {};
    }
    return value;
  }

  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_P(Manifest, DeclaresPerMonitorV2FirstAndAnOlderFormForOlderSystems) {
  // Windows takes the first form it knows, in order.
  const std::wstring awareness =
      setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness");
  std::wstring first = awareness.substr(0, awareness.find(L','));
  first.erase(first.find_last_not_of(L" \t") + 1);
  first.erase(0, first.find_first_not_of(L" \t"));
  EXPECT_EQ(lower(first), L"permonitorv2") << "dpiAwareness: " << narrow(awareness);
  const std::wstring older =
      setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware");
  EXPECT_EQ(lower(older), GetParam().dpi_aware) << "dpiAware: " << narrow(older);
}

TEST_P(Manifest, NamesWindows7To11AsSystemsItWasWrittenFor) {
  SIZE_T needed = 0;
  QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, nullptr, 0,
               &needed);
  ASSERT_GT(needed, sizeof(DWORD)) << "no compatibility section";
  std::vector<unsigned char> information(needed);
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext,
                           information.data(), information.size(), &needed));
  const struct {
    const char* name;
    GUID id;
  } systems[] = {
      {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
      {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
      {"Windows 8.1",
       {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
      {"Windows 10 and 11",
       {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
  };
  // Looked for by their bytes: the layout of an element has grown from one
  // version of Windows to the next.
  for (const auto& system : systems) {
    const auto* id = reinterpret_cast<const unsigned char*>(&system.id);
    const bool named = std::search(information.begin(), information.end(), id, id + sizeof(GUID)) !=
                       information.end();
    EXPECT_TRUE(named) << system.name;
  }
}

TEST_P(Manifest, RequestsItsExecutionLevelAndNoAccessToOtherWindows) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, &written));
  EXPECT_EQ(level.RunLevel, GetParam().run_level);
  EXPECT_EQ(level.UiAccess, 0u);
}

// Themed buttons and message boxes: the activation context holds the system's
// Common Controls 6 beside the program's own assembly.
TEST_P(Manifest, DependsOnCommonControls6) {
  SIZE_T written = 0;
  QueryActCtxW(0, context_, nullptr, ActivationContextDetailedInformation, nullptr, 0, &written);
  std::vector<unsigned char> information(written + sizeof(void*));
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, ActivationContextDetailedInformation,
                           information.data(), information.size(), &written));
  ACTIVATION_CONTEXT_DETAILED_INFORMATION details{};
  std::memcpy(&details, information.data(), sizeof details);
  bool found = false;
  for (DWORD index = 1; index <= details.ulAssemblyCount; ++index) {
    SIZE_T needed = 0;
    QueryActCtxW(0, context_, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0,
                 &needed);
    std::vector<unsigned char> buffer(needed + sizeof(void*));
    if (!QueryActCtxW(0, context_, &index, AssemblyDetailedInformationInActivationContext,
                      buffer.data(), buffer.size(), &needed)) {
      continue;
    }
    const auto* assembly =
        reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
    // The system names it in one or another of these, by its name and version.
    std::wstring names;
    for (const wchar_t* name :
         {assembly->lpAssemblyEncodedAssemblyIdentity, assembly->lpAssemblyManifestPath,
          assembly->lpAssemblyDirectoryName}) {
      if (name != nullptr) names += lower(name) + L" ";
    }
    if (names.find(L"microsoft.windows.common-controls") != std::wstring::npos &&
        names.find(L"6.0.") != std::wstring::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no dependency on Common Controls 6 among " << details.ulAssemblyCount
                     << " assemblies";
}

INSTANTIATE_TEST_SUITE_P(ShippedFiles, Manifest, ::testing::ValuesIn(declarations()),
                         [](const ::testing::TestParamInfo<Declaration>& info) {
                           return program_name({info.param.file, info.index});
                         });
#endif  // KELPFORGE_GUI_PROGRAMS: built once, in executable-tests, for every program

}  // namespace
