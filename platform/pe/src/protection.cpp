// MappedImage::Protect: each page of the image gets the access of the headers or sections that
// lie on it. Sections start on SectionAlignment boundaries, which may be finer than a page: then
// neighbours share a page, and it gets the access of both.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "page_size.h"
#include "pe/mapped_image.h"

namespace kr::pe {
namespace {

struct PageRun {
  std::size_t first_page = 0;
  std::size_t end_page = 0;  // one past the last
  int protection = PROT_NONE;
};

int SectionProtection(const Section& section, bool executable) {
  int protection = PROT_NONE;
  if (section.readable()) protection |= PROT_READ;
  if (section.writable()) protection |= PROT_WRITE;
  if (section.executable() && executable) protection |= PROT_EXEC;
  return protection;
}

// Adds [start, end) bytes with `protection`; the extents come in ascending order and do not
// overlap, so only the page a run shares with the previous one can need both.
void AddExtent(std::vector<PageRun>& runs, std::size_t start, std::size_t end, int protection) {
  if (end <= start) return;
  const std::size_t page = PageSize();
  std::size_t first = start / page;
  const std::size_t last_end = (end + page - 1) / page;
  if (!runs.empty() && runs.back().end_page > first) {
    PageRun& previous = runs.back();
    const int shared = previous.protection | protection;
    if (--previous.end_page == previous.first_page) runs.pop_back();
    runs.push_back({first, first + 1, shared});
    ++first;
  }
  if (first < last_end) runs.push_back({first, last_end, protection});
}

}  // namespace

Result<void> MappedImage::Protect() {
  if (protected_) return {};
  const PeFile& pe = *file_;
  std::vector<PageRun> runs;
  AddExtent(runs, 0, pe.headers().size_of_headers, PROT_READ);
  for (const Section& section : pe.sections()) {
    AddExtent(runs, section.rva, std::size_t{section.rva} + section.size, SectionProtection(section, executable_));
  }
  // Pages no part of the image covers: between sections and past the last one.
  std::size_t next = 0;
  std::vector<PageRun> all;
  for (const PageRun& run : runs) {
    if (run.first_page > next) all.push_back({next, run.first_page, PROT_NONE});
    all.push_back(run);
    next = run.end_page;
  }
  const std::size_t pages = mapping_size_ / PageSize();
  if (next < pages) all.push_back({next, pages, PROT_NONE});
  for (const PageRun& run : all) {
    if (run.protection == (PROT_READ | PROT_WRITE)) continue;  // as mapped
    if (mprotect(host_base_ + run.first_page * PageSize(), (run.end_page - run.first_page) * PageSize(),
                 run.protection) != 0) {
      return Error{"mprotect of image pages " + Decimal(run.first_page) + "-" + Decimal(run.end_page - 1) +
                   " failed: " + std::strerror(errno)};
    }
  }
  protected_ = true;
  return {};
}

}  // namespace kr::pe
