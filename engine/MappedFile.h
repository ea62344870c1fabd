#pragma once
// Read-only mapping of a whole file. Files over 4 GiB - 1 are refused like files that
// cannot be opened. The mapping lives until Close or destruction.
//
// Shrinking or deleting a file that is mapped
// -------------------------------------------
// Deleting the file is harmless: the mapping keeps its pages. Truncating it is not: a
// read of a mapped page past the new end of the file raises SIGBUS, which would kill
// the player. Every open mapping is therefore registered in a small process-wide table,
// and a SIGBUS handler (installed at the first Open, chaining to the one before it for
// any other fault) maps zero pages over the rest of the mapping from the faulting page
// on and marks the mapping damaged. The read that faulted completes with zeros, no
// library state is torn by a jump out of a decoder, and the reader asks Damaged() to end
// the stream. Cost: one compare-and-swap on the table per Open, two stores per Close,
// one atomic load per Damaged() call; nothing at all on the reads themselves.
//
// Resident memory
// ---------------
// Every page a reader touches would stay in the process's resident set until Close:
// a long file would cost its whole size. The mapping is marked sequential (the kernel
// reads ahead further), and the reader calls AfterRead between its reads: every so many
// calls the mapping's pages leave the resident set (MADV_DONTNEED). The mapping cannot
// see where a decoder reads, so all of them go; the file's pages stay in the page
// cache, and the few still in use come back at the cost of a minor fault each. The
// data never changes: a private read-only mapping has no copies of its own.
//
// Threads: Open and Close belong to the owner. Data() may be read from any thread while
// the mapping is open; Damaged() may be called from any thread; AfterRead from the one
// thread that reads at a time (the engine: its playback thread, under decodeLock).
#include <cstdint>
#include <string>

namespace lyra {

class MappedFile {
 public:
  // The largest file that is mapped: sizes are held in 32 bits.
  static constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False when the file cannot be opened or mapped, or is not a regular file (a FIFO,
  // device, socket or folder is refused at once, never waited on); nothing is held
  // then. An empty file opens with size 0 and no data.
  bool Open(const std::string& path);
  void Close();

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  bool IsOpen() const { return open_; }
  // True when path names the open file (same device and inode, links resolved).
  bool IsFile(const std::string& path) const;
  // True once a read hit a page the file no longer has (it was truncated under us);
  // from then on the mapping reads as zeros from the faulting page to its end.
  bool Damaged() const;
  // True when the mapping is guarded as above (the table has room for 64 open
  // mappings; a mapping beyond that works, unguarded).
  bool Guarded() const { return slot_ >= 0; }
  // See "Resident memory" above. Cheap: a counter, and one system call per interval.
  void AfterRead();
  // Drops the resident pages now (after an open that walked the whole file).
  void DropResidentPages();
  // Calls of AfterRead between two drops: 40 decodes of 50 ms, two seconds of sound.
  static constexpr uint32_t kReadsPerDrop = 40;

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  bool open_ = false;
  int slot_ = -1;  // index in the guard table, -1 when unguarded
  uint32_t readsSinceDrop_ = 0;
  uint64_t device_ = 0, inode_ = 0;
};

}  // namespace lyra
