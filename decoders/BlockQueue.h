#pragma once
// Queue of byte blocks through which a decoder reads its stream. In reference mode a
// block is the caller's memory, which must stay valid and unchanged while queued; in
// copy mode every block is copied into storage of the queue's own.
//
// Sizes are 32-bit unsigned, so one block may be a whole file of up to 4 GiB - 1.
// The int forms of Append and PeekFront serve callers that count in int: PeekFront
// then reports false for a block too large for an int rather than a wrapped size.
//
// No lock of its own: the owner serialises access (the engine's locks).
//
// Header-only: it is the decoders' input type, filled by the engine and the tools.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lyra {

class BlockQueue {
 public:
  explicit BlockQueue(bool copyMode = false) : referenceMode_(copyMode ? 0 : 1) {}
  ~BlockQueue() { Clear(); }
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  void SetMode(int copy) {
    Clear();
    referenceMode_ = copy ? 0 : 1;
  }

  void Clear() {
    while (front_) Unlink(front_);
    blockCount_ = 0;
    totalBytes_ = 0;
    mappedBegin_ = mappedEnd_ = nullptr;
  }

  // The owner says [begin, begin + size) is a read-only file mapping that outlives the
  // queued blocks: a reader walking far through it may drop the pages it has passed
  // (PageTrail). Emptying the queue forgets it.
  void MarkFileMapped(const void* begin, uint32_t size) {
    mappedBegin_ = static_cast<const uint8_t*>(begin);
    mappedEnd_ = mappedBegin_ + size;
  }
  const uint8_t* MappedBegin() const { return mappedBegin_; }
  const uint8_t* MappedEnd() const { return mappedEnd_; }

  uint32_t Append(const void* address, uint32_t size) { return Insert(address, size, false); }
  uint32_t Prepend(const void* address, uint32_t size) { return Insert(address, size, true); }
  int Append(const void* address, int size) {
    return size > 0 ? static_cast<int>(Insert(address, static_cast<uint32_t>(size), false)) : 0;
  }
  int Prepend(const void* address, int size) {
    return size > 0 ? static_cast<int>(Insert(address, static_cast<uint32_t>(size), true)) : 0;
  }

  // Copies up to n bytes from the front, removing blocks that run empty.
  int Read(void* destination, int n, int* blocksRemoved) {
    if (n <= 0) {
      if (blocksRemoved) *blocksRemoved = 0;
      return 0;
    }
    return static_cast<int>(Take(static_cast<uint8_t*>(destination), static_cast<uint32_t>(n), blocksRemoved));
  }

  // 1 when n bytes were discarded, 0 when the queue was or ran empty first.
  int Skip(uint32_t n) {
    if (!front_ || n == 0) return 0;
    return Take(nullptr, n, nullptr) == n ? 1 : 0;
  }
  int Skip(int n) { return n > 0 ? Skip(static_cast<uint32_t>(n)) : 0; }

  // Null destination: size of the front block, nothing changes. Otherwise copies up to
  // max bytes of it, removes the whole block and returns the bytes copied.
  uint32_t PopFront(void* destination, uint32_t max) {
    if (!front_) return 0;
    if (!destination) return front_->remaining;
    uint32_t n = front_->remaining < max ? front_->remaining : max;
    if (n > 0) std::memcpy(destination, front_->read, n);
    Unlink(front_);
    return n;
  }
  int PopFront(void* destination, int max) {
    if (!front_) return 0;
    if (!destination) return front_->remaining > INT_MAX ? INT_MAX : static_cast<int>(front_->remaining);
    return static_cast<int>(PopFront(destination, max > 0 ? static_cast<uint32_t>(max) : 0u));
  }

  // The front block's read address and bytes remaining; false on an empty queue.
  bool PeekFront(const uint8_t** address, uint32_t* size) const {
    if (!front_) return false;
    if (address) *address = front_->read;
    if (size) *size = front_->remaining;
    return true;
  }
  // Also false when the block is too large for an int.
  bool PeekFront(const uint8_t** address, int* size) const {
    if (!front_ || (size && front_->remaining > INT_MAX)) return false;
    if (address) *address = front_->read;
    if (size) *size = static_cast<int>(front_->remaining);
    return true;
  }
  bool PeekFront(const uint8_t** address, std::nullptr_t) const {
    return PeekFront(address, static_cast<uint32_t*>(nullptr));
  }

  // Copies up to n bytes from the front, across blocks, and removes nothing (a reader
  // of a fed-later source looks at a header before it knows what to consume).
  uint32_t Peek(void* destination, uint32_t n) const {
    uint32_t done = 0;
    for (Node* node = front_; node && done < n; node = node->back) {
      const uint32_t k = node->remaining < n - done ? node->remaining : n - done;
      std::memcpy(static_cast<uint8_t*>(destination) + done, node->read, k);
      done += k;
    }
    return done;
  }

  int BlockCount() const { return blockCount_; }
  // Unsigned: the bytes of several blocks are counted in 64 bits.
  uint64_t TotalBytes() const { return totalBytes_; }
  int IsReferenceMode() const { return referenceMode_; }

  int Contains(const void* address) const {
    for (Node* n = front_; n; n = n->back)
      if (n->given == address) return 1;
    return 0;
  }

 private:
  struct Node {
    uint8_t* copy;
    const uint8_t* read;
    const void* given;
    uint32_t remaining;
    Node* front;
    Node* back;
  };

  uint32_t Insert(const void* address, uint32_t size, bool atFront) {
    if (!address || size == 0) return 0;
    Node* node = new (std::nothrow) Node{nullptr, static_cast<const uint8_t*>(address), address, size,
                                         nullptr, nullptr};
    if (!node) return 0;
    if (!referenceMode_) {
      node->copy = static_cast<uint8_t*>(std::malloc(size));
      if (!node->copy) {
        delete node;
        return 0;
      }
      std::memcpy(node->copy, address, size);
      node->read = node->copy;
    }
    if (atFront) {
      node->back = front_;
      if (front_) front_->front = node; else back_ = node;
      front_ = node;
    } else {
      node->front = back_;
      if (back_) back_->back = node; else front_ = node;
      back_ = node;
    }
    ++blockCount_;
    totalBytes_ += size;
    return size;
  }

  uint32_t Take(uint8_t* dst, uint32_t n, int* blocksRemoved) {
    int removed = 0;
    uint32_t done = 0;
    if (n > 0) {
      while (front_ && done < n) {
        uint32_t k = n - done < front_->remaining ? n - done : front_->remaining;
        if (dst) std::memcpy(dst + done, front_->read, k);
        front_->read += k;
        front_->remaining -= k;
        totalBytes_ -= k;
        done += k;
        if (front_->remaining == 0) {
          Unlink(front_);
          ++removed;
        }
      }
    }
    if (blocksRemoved) *blocksRemoved = removed;
    return done;
  }

  void Unlink(Node* node) {
    if (node->front) node->front->back = node->back; else front_ = node->back;
    if (node->back) node->back->front = node->front; else back_ = node->front;
    totalBytes_ -= node->remaining;
    --blockCount_;
    std::free(node->copy);
    delete node;
  }

  Node* front_ = nullptr;
  Node* back_ = nullptr;
  int blockCount_ = 0;
  uint64_t totalBytes_ = 0;
  const uint8_t* mappedBegin_ = nullptr;
  const uint8_t* mappedEnd_ = nullptr;
  int referenceMode_;
};

}  // namespace lyra
