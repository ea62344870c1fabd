#pragma once
// Queue of byte blocks through which a decoder reads its stream. In reference mode a
// block is the caller's memory, which must stay valid and unchanged while queued; in
// copy mode every block is copied into storage of the queue's own.
//
// No lock of its own: the owner serialises access (the engine's locks).
//
// Header-only: it is the decoders' input type, filled by the engine and the tools.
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
  }

  int Append(const void* address, int size) { return Insert(address, size, false); }
  int Prepend(const void* address, int size) { return Insert(address, size, true); }

  // Copies up to n bytes from the front, removing blocks that run empty.
  int Read(void* destination, int n, int* blocksRemoved) {
    return Take(static_cast<uint8_t*>(destination), n, blocksRemoved);
  }

  // 1 when n bytes were discarded, 0 when the queue was or ran empty first.
  int Skip(int n) {
    if (!front_ || n <= 0) return 0;
    int taken = Take(nullptr, n, nullptr);
    return taken == n ? 1 : 0;
  }

  // Null destination: size of the front block, nothing changes. Otherwise copies up to
  // max bytes of it, removes the whole block and returns the bytes copied.
  int PopFront(void* destination, int max) {
    if (!front_) return 0;
    if (!destination) return front_->remaining;
    int n = front_->remaining < max ? front_->remaining : max;
    if (n > 0) std::memcpy(destination, front_->read, static_cast<size_t>(n));
    Unlink(front_);
    return n;
  }

  // The front block's read address and bytes remaining; false on an empty queue.
  bool PeekFront(const uint8_t** address, int* size) const {
    if (!front_) return false;
    if (address) *address = front_->read;
    if (size) *size = front_->remaining;
    return true;
  }

  int BlockCount() const { return blockCount_; }
  int TotalBytes() const { return totalBytes_; }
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
    int remaining;
    Node* front;
    Node* back;
  };

  int Insert(const void* address, int size, bool atFront) {
    if (!address || size <= 0) return 0;
    Node* node = new (std::nothrow) Node{nullptr, static_cast<const uint8_t*>(address), address, size,
                                         nullptr, nullptr};
    if (!node) return 0;
    if (!referenceMode_) {
      node->copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
      if (!node->copy) {
        delete node;
        return 0;
      }
      std::memcpy(node->copy, address, static_cast<size_t>(size));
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

  int Take(uint8_t* dst, int n, int* blocksRemoved) {
    int removed = 0, done = 0;
    if (n > 0) {
      while (front_ && done < n) {
        int k = n - done < front_->remaining ? n - done : front_->remaining;
        if (dst) std::memcpy(dst + done, front_->read, static_cast<size_t>(k));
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
  int totalBytes_ = 0;
  int referenceMode_;
};

}  // namespace lyra
