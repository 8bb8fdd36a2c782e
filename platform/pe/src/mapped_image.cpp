// Mapping: the reservation, the copies, the relocations, and the lookups that turn RVAs into
// addresses of this mapping. Protection is in protection.cpp.
#include "pe/mapped_image.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "bytes.h"
#include "page_size.h"

namespace kr::pe {
namespace {

struct Reservation {
  void* host = MAP_FAILED;
  int error = 0;  // errno of the failed mmap
};

Reservation Reserve(std::size_t size, void* at, int extra_flags) {
  Reservation r;
  r.host = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extra_flags, -1, 0);
  if (r.host == MAP_FAILED) r.error = errno;
  return r;
}

// Where the host puts the image: at its preferred base when it cannot move; else anywhere on a
// 32-bit host, and on a 64-bit one below 2 GB (MAP_32BIT) first when the placement asks for it.
Result<Reservation> ReserveFor(const PeFile& file, std::size_t size, Placement placement) {
  const std::uint32_t base = file.headers().image_base;
  if (file.fixed_base()) {
    void* const wanted = reinterpret_cast<void*>(std::uintptr_t{base});
    Reservation r = Reserve(size, wanted, MAP_FIXED_NOREPLACE);
    // Kernels older than 4.17 take the flag for a hint and may map elsewhere.
    if (r.host != MAP_FAILED && r.host != wanted) {
      munmap(r.host, size);
      r = {MAP_FAILED, EEXIST};
    }
    if (r.host == MAP_FAILED) {
      return Error{"the image's relocations are stripped and its base " + Hex(base) +
                   " cannot be had: " + std::strerror(r.error)};
    }
    return r;
  }
#if defined(MAP_32BIT)
  constexpr int kBelow2Gb = MAP_32BIT;
#else
  constexpr int kBelow2Gb = 0;
#endif
  if (sizeof(void*) > 4 && kBelow2Gb != 0 && placement == Placement::kBelow4Gb) {
    if (Reservation r = Reserve(size, nullptr, kBelow2Gb); r.host != MAP_FAILED) return r;
  }
  Reservation r = Reserve(size, nullptr, 0);
  if (r.host == MAP_FAILED)
    return Error{"cannot reserve " + Hex(size) + " bytes for the image: " + std::strerror(r.error)};
  return r;
}

}  // namespace

Result<MappedImage> MappedImage::Map(std::shared_ptr<const PeFile> file, Placement placement) {
  const ImageHeaders& h = file->headers();
  const std::size_t size = (std::size_t{h.size_of_image} + PageSize() - 1) / PageSize() * PageSize();
  auto reservation = ReserveFor(*file, size, placement);
  if (!reservation) return std::move(reservation).error();
  auto* host = static_cast<std::uint8_t*>(reservation->host);
  const auto host_address = reinterpret_cast<std::uintptr_t>(host);
  const auto address = static_cast<std::uint32_t>(host_address);

  const std::span<const std::uint8_t> bytes = file->bytes();
  std::memcpy(host, bytes.data(), h.size_of_headers);
  for (const Section& section : file->sections()) {
    if (section.file_size != 0) std::memcpy(host + section.rva, bytes.data() + section.file_offset, section.file_size);
  }
  // Unsigned arithmetic wraps as the image's 32-bit addresses do.
  const std::uint32_t delta = address - h.image_base;
  if (delta != 0) {
    for (std::uint32_t fixup : file->fixups()) StoreU32(host + fixup, LoadU32(host + fixup) + delta);
  }
  return MappedImage(std::move(file), host, size, address, host_address == address);
}

MappedImage::MappedImage(std::shared_ptr<const PeFile> file, std::uint8_t* host_base, std::size_t mapping_size,
                         std::uint32_t address, bool executable)
    : file_(std::move(file)),
      host_base_(host_base),
      mapping_size_(mapping_size),
      address_(address),
      executable_(executable) {}

MappedImage::MappedImage(MappedImage&& other) noexcept
    : file_(std::move(other.file_)),
      host_base_(std::exchange(other.host_base_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      address_(other.address_),
      executable_(other.executable_),
      protected_(other.protected_) {}

MappedImage& MappedImage::operator=(MappedImage&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::move(other.file_);
    host_base_ = std::exchange(other.host_base_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    address_ = other.address_;
    executable_ = other.executable_;
    protected_ = other.protected_;
  }
  return *this;
}

MappedImage::~MappedImage() { Release(); }

void MappedImage::Release() {
  if (host_base_ != nullptr) munmap(host_base_, mapping_size_);
  host_base_ = nullptr;
}

Result<BindReport> MappedImage::BindImports(const ImportResolver& resolve) {
  if (protected_) return Error{"the image is protected: its imports can no longer be bound"};
  BindReport report;
  for (const ImportModule& module : file_->imports()) {
    for (const ImportEntry& entry : module.entries) {
      const std::uint32_t target = resolve(module.dll, entry);
      StoreU32(host_base_ + entry.iat_rva, target);
      if (target != 0) {
        ++report.bound;
      } else {
        report.unresolved.push_back({module.dll, entry.name, entry.ordinal, entry.by_ordinal});
      }
    }
  }
  return report;
}

std::optional<std::uint32_t> MappedImage::EntryPoint() const {
  const auto rva = file_->entry_point_rva();
  if (!rva) return std::nullopt;
  return Address(*rva);
}

Result<std::uint32_t> MappedImage::ExportAddress(std::string_view name) const {
  auto rva = file_->exports().FindRva(name);
  if (!rva) return std::move(rva).error();
  return Address(*rva);
}

Result<std::uint32_t> MappedImage::ExportAddress(std::uint16_t ordinal) const {
  auto rva = file_->exports().FindRva(ordinal);
  if (!rva) return std::move(rva).error();
  return Address(*rva);
}

std::optional<std::span<const std::uint8_t>> MappedImage::FindResource(const ResourceId& type, const ResourceId& name,
                                                                       std::optional<std::uint16_t> language) const {
  const Resource* resource = file_->resources().Find(type, name, language);
  if (!resource) return std::nullopt;
  return std::span<const std::uint8_t>(HostPointer(resource->rva), resource->size);
}

bool MappedImage::Contains(const void* host) const {
  const auto at = reinterpret_cast<std::uintptr_t>(host);
  const auto base = reinterpret_cast<std::uintptr_t>(host_base_);
  return host_base_ != nullptr && at >= base && at - base < size();
}

std::optional<Location> MappedImage::Locate(const void* host) const {
  if (!Contains(host)) return std::nullopt;
  const auto rva = reinterpret_cast<std::uintptr_t>(host) - reinterpret_cast<std::uintptr_t>(host_base_);
  return file_->Locate(static_cast<std::uint32_t>(rva));
}

}  // namespace kr::pe
