// A PeFile mapped into the host's memory: reserved, copied, relocated (Map), its imports bound
// (BindImports) and its sections given their protections (Protect), in that order.
//
// Where it is mapped. The host chooses the address (the image base of the headers is only a
// preference), and relocations move the image there. An image's addresses are 32 bits wide:
// - on a 32-bit host every mapping is executable() and its address() is its host address;
// - on a 64-bit x86 host Map asks for memory below 2 GB (mmap's MAP_32BIT), so that the image's
//   32-bit addresses are host addresses too; when that memory is exhausted (or the host has no
//   MAP_32BIT), it maps anywhere and relocates for the host address truncated to 32 bits. Such an
//   image is data only: executable() is false, its addresses are not host addresses (read it
//   through HostPointer()), and Protect grants no execute permission.
// An image whose relocations were stripped (PeFile::fixed_base) is mapped at its preferred base
// or refused.
//
// A MappedImage keeps its PeFile alive. It is movable, not copyable; destroying it unmaps the
// image. Its const functions may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "pe/imports.h"
#include "pe/pe_image.h"
#include "pe/resources.h"
#include "kr/result.h"

namespace kr::pe {

// Where Map asks the host for memory (an image that cannot move goes to its base either way).
enum class Placement {
  kBelow4Gb,  // on a 64-bit host MAP_32BIT first, so that the image can run (above)
  kAnywhere,  // wherever mmap puts it: on a 64-bit host usually above 4 GB, so data only
};

class MappedImage {
 public:
  // Reserves SizeOfImage bytes (rounded up to whole pages), readable and writable, copies the
  // headers and every section's data into them (the rest of each section is zero) and applies
  // the relocations for the difference between address() and the preferred base. Errors: the
  // host refused the memory; the image cannot move and its preferred base is taken.
  static Result<MappedImage> Map(std::shared_ptr<const PeFile> file, Placement placement = Placement::kBelow4Gb);

  MappedImage(MappedImage&& other) noexcept;
  MappedImage& operator=(MappedImage&& other) noexcept;
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;
  ~MappedImage();

  const PeFile& file() const { return *file_; }
  std::uint8_t* host_base() const { return host_base_; }
  std::uint32_t address() const { return address_; }  // the base the image was relocated for
  std::uint32_t size() const { return file_->headers().size_of_image; }
  bool executable() const { return executable_; }  // address() is host_base()
  bool is_protected() const { return protected_; }

  // Writes into every IAT slot what `resolve` returns for its import (0 when it finds none) and
  // reports the imports left unresolved, so that the caller can refuse the load naming them. May
  // be called again to bind anew. Error: the image is already protected.
  Result<BindReport> BindImports(const ImportResolver& resolve);

  // Gives the headers read-only access and each section the access its characteristics grant
  // (read, write, execute; execute only when executable()); pages between sections get none. A
  // page that two sections share gets the access of both. Error: the host's mprotect failed.
  // Call it after BindImports; once protected, calling it again changes nothing.
  Result<void> Protect();

  // address() + rva, and the host pointer to it. Precondition: rva < size().
  std::uint32_t Address(std::uint32_t rva) const { return address_ + rva; }
  std::uint8_t* HostPointer(std::uint32_t rva) const { return host_base_ + rva; }

  // The entry point's address; none when AddressOfEntryPoint is 0.
  std::optional<std::uint32_t> EntryPoint() const;
  // The address of an export (ExportTable::FindRva for the errors).
  Result<std::uint32_t> ExportAddress(std::string_view name) const;
  Result<std::uint32_t> ExportAddress(std::uint16_t ordinal) const;
  // The data of a resource (ResourceTable::Find for the matching), in this mapping; nullopt when
  // there is no such resource.
  std::optional<std::span<const std::uint8_t>> FindResource(const ResourceId& type, const ResourceId& name,
                                                            std::optional<std::uint16_t> language = std::nullopt) const;

  // Whether `host` points into this image's SizeOfImage bytes.
  bool Contains(const void* host) const;
  // Where `host` lies in the image (PeFile::Locate); nullopt when it is not in the image.
  std::optional<Location> Locate(const void* host) const;

 private:
  MappedImage(std::shared_ptr<const PeFile> file, std::uint8_t* host_base, std::size_t mapping_size,
              std::uint32_t address, bool executable);
  void Release();

  std::shared_ptr<const PeFile> file_;
  std::uint8_t* host_base_ = nullptr;
  std::size_t mapping_size_ = 0;  // SizeOfImage rounded up to pages
  std::uint32_t address_ = 0;
  bool executable_ = false;
  bool protected_ = false;
};

}  // namespace kr::pe
