// Offsets and values of the PE/COFF format (Microsoft's "PE Format" documentation): the fields
// the parsers read, by the structure they belong to.
#pragma once

#include <cstdint>

namespace kr::pe::format {

// DOS header.
inline constexpr std::uint32_t kDosHeaderSize = 64;
inline constexpr std::uint16_t kDosMagic = 0x5a4d;          // "MZ"
inline constexpr std::uint32_t kDosNewHeaderOffset = 0x3c;  // e_lfanew

// "PE\0\0", then the COFF file header.
inline constexpr std::uint32_t kPeSignature = 0x00004550;
inline constexpr std::uint32_t kCoffHeaderSize = 20;
inline constexpr std::uint32_t kCoffMachine = 0;
inline constexpr std::uint32_t kCoffSectionCount = 2;
inline constexpr std::uint32_t kCoffTimeDateStamp = 4;
inline constexpr std::uint32_t kCoffSymbolTable = 8;
inline constexpr std::uint32_t kCoffSymbolCount = 12;
inline constexpr std::uint32_t kCoffOptionalHeaderSize = 16;
inline constexpr std::uint32_t kCoffCharacteristics = 18;
inline constexpr std::uint16_t kMachineI386 = 0x014c;

// The PE32 optional header: its standard and Windows fields take 96 bytes, the data directories
// (8 bytes each) follow.
inline constexpr std::uint16_t kMagicPe32 = 0x010b;
inline constexpr std::uint16_t kMagicPe32Plus = 0x020b;
inline constexpr std::uint32_t kOptEntryPoint = 16;
inline constexpr std::uint32_t kOptImageBase = 28;
inline constexpr std::uint32_t kOptSectionAlignment = 32;
inline constexpr std::uint32_t kOptFileAlignment = 36;
inline constexpr std::uint32_t kOptSubsystemMajor = 48;
inline constexpr std::uint32_t kOptSubsystemMinor = 50;
inline constexpr std::uint32_t kOptSizeOfImage = 56;
inline constexpr std::uint32_t kOptSizeOfHeaders = 60;
inline constexpr std::uint32_t kOptSubsystem = 68;
inline constexpr std::uint32_t kOptDllCharacteristics = 70;
inline constexpr std::uint32_t kOptStackReserve = 72;
inline constexpr std::uint32_t kOptStackCommit = 76;
inline constexpr std::uint32_t kOptHeapReserve = 80;
inline constexpr std::uint32_t kOptHeapCommit = 84;
inline constexpr std::uint32_t kOptDirectoryCount = 92;  // NumberOfRvaAndSizes
inline constexpr std::uint32_t kOptDirectories = 96;
inline constexpr std::uint32_t kDirectoryEntrySize = 8;

// Section header.
inline constexpr std::uint32_t kSectionHeaderSize = 40;
inline constexpr std::uint32_t kSectionName = 0;  // 8 bytes, zero-padded
inline constexpr std::uint32_t kSectionVirtualSize = 8;
inline constexpr std::uint32_t kSectionVirtualAddress = 12;
inline constexpr std::uint32_t kSectionRawSize = 16;
inline constexpr std::uint32_t kSectionRawOffset = 20;
inline constexpr std::uint32_t kSectionCharacteristics = 36;

// Base relocation block: page RVA, block size, then 16-bit entries (type << 12 | page offset).
inline constexpr std::uint32_t kRelocBlockHeaderSize = 8;
inline constexpr std::uint16_t kRelocAbsolute = 0;
inline constexpr std::uint16_t kRelocHighLow = 3;

// Import descriptor.
inline constexpr std::uint32_t kImportDescriptorSize = 20;
inline constexpr std::uint32_t kImportLookupTable = 0;  // OriginalFirstThunk
inline constexpr std::uint32_t kImportName = 12;
inline constexpr std::uint32_t kImportAddressTable = 16;  // FirstThunk
inline constexpr std::uint32_t kImportByOrdinal = 0x80000000;

// Export directory.
inline constexpr std::uint32_t kExportDirectorySize = 40;
inline constexpr std::uint32_t kExportName = 12;
inline constexpr std::uint32_t kExportOrdinalBase = 16;
inline constexpr std::uint32_t kExportFunctionCount = 20;
inline constexpr std::uint32_t kExportNameCount = 24;
inline constexpr std::uint32_t kExportFunctions = 28;
inline constexpr std::uint32_t kExportNames = 32;
inline constexpr std::uint32_t kExportNameOrdinals = 36;

// Resource directory: a 16-byte table header whose last two 16-bit fields count the named and
// the ID entries that follow, 8 bytes each (name or ID, then the offset of a subdirectory, high
// bit set, or of a data entry); a data entry is RVA, size, code page, reserved.
inline constexpr std::uint32_t kResourceTableHeaderSize = 16;
inline constexpr std::uint32_t kResourceNamedCount = 12;
inline constexpr std::uint32_t kResourceIdCount = 14;
inline constexpr std::uint32_t kResourceEntrySize = 8;
inline constexpr std::uint32_t kResourceDataEntrySize = 16;
inline constexpr std::uint32_t kResourceHighBit = 0x80000000;

// COFF symbol record: name (8 bytes inline, or 0 and a string-table offset), value, section
// number (1-based), type, storage class, count of auxiliary records that follow.
inline constexpr std::uint32_t kSymbolSize = 18;
inline constexpr std::uint32_t kSymbolValue = 8;
inline constexpr std::uint32_t kSymbolSection = 12;
inline constexpr std::uint32_t kSymbolType = 14;
inline constexpr std::uint32_t kSymbolClass = 16;
inline constexpr std::uint32_t kSymbolAuxCount = 17;
inline constexpr std::uint16_t kSymbolTypeFunction = 0x20;  // DTYPE_FUNCTION << 4
inline constexpr std::uint8_t kSymbolClassExternal = 2;
inline constexpr std::uint8_t kSymbolClassStatic = 3;

}  // namespace kr::pe::format
