// A source for the player's custom I/O: a file's bytes in memory, whose reads can be made to
// fail (a damaged medium) or to block until released (a stalled network share), ignoring the
// library's interrupt callback as a read stuck in the kernel would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/ffapi.h"

namespace trelvix::player::testing {

class TMemorySource {
 public:
  explicit TMemorySource(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ~TMemorySource() { Release(); }
  TMemorySource(const TMemorySource&) = delete;
  TMemorySource& operator=(const TMemorySource&) = delete;

  int64_t Size() const { return static_cast<int64_t>(data_.size()); }

  // Reads at or beyond `offset` fail with an I/O error (-1: never).
  void FailFrom(int64_t offset) {
    std::lock_guard g(lock_);
    fail_from_ = offset;
  }
  // Reads at or beyond `offset` block until Release (-1: never).
  void BlockFrom(int64_t offset) {
    std::lock_guard g(lock_);
    block_from_ = offset;
  }
  void Release() {
    {
      std::lock_guard g(lock_);
      block_from_ = -1;
    }
    cond_.notify_all();
  }
  bool Blocked() const {
    std::lock_guard g(lock_);
    return blocked_;
  }

  // The I/O context over this source; it must not outlive the source.
  std::shared_ptr<AVIOContext> MakeIO() {
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBuffer));
    AVIOContext* io = ff::avio_alloc_context(buffer, kBuffer, 0, this, &TMemorySource::Read,
                                             nullptr, &TMemorySource::Seek);
    return std::shared_ptr<AVIOContext>(io, [](AVIOContext* p) {
      ff::av_freep(&p->buffer);
      ff::avio_context_free(&p);
    });
  }

 private:
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<TMemorySource*>(opaque);
    std::unique_lock g(self->lock_);
    while (self->block_from_ >= 0 && self->pos_ >= self->block_from_) {
      self->blocked_ = true;
      self->cond_.wait(g);
    }
    self->blocked_ = false;
    if (self->fail_from_ >= 0 && self->pos_ >= self->fail_from_) return AVERROR(EIO);
    const int64_t left = static_cast<int64_t>(self->data_.size()) - self->pos_;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, self->data_.data() + self->pos_, static_cast<size_t>(n));
    self->pos_ += n;
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<TMemorySource*>(opaque);
    std::lock_guard g(self->lock_);
    const auto size = static_cast<int64_t>(self->data_.size());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += self->pos_;
        break;
      case SEEK_END:
        offset += size;
        break;
      default:
        return -1;
    }
    if (offset < 0 || offset > size) return -1;
    self->pos_ = offset;
    return offset;
  }

  std::vector<char> data_;
  mutable std::mutex lock_;
  std::condition_variable cond_;
  int64_t pos_ = 0;          // Guarded by lock_.
  int64_t fail_from_ = -1;   // Guarded by lock_.
  int64_t block_from_ = -1;  // Guarded by lock_.
  bool blocked_ = false;     // Guarded by lock_.
};

}  // namespace trelvix::player::testing
