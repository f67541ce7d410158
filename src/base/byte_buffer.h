// A growable run of bytes with an inline append, for the prompts and the
// records that wait to be written.
#ifndef SONGENTRY_BYTE_BUFFER_H_
#define SONGENTRY_BYTE_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace songentry {

class ByteBuffer {
 public:
  void append(const char* bytes, size_t size) {
    if (size == 0) return;  // before the first growth there is no memory
    if (size > capacity_ - size_) grow(size);
    std::memcpy(data_.get() + size_, bytes, size);
    size_ += size;
  }
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  // Appends `count` copies of `bytes`: the copies made so far are copied
  // again, up to a run of kCopyRun bytes or more, which is then copied
  // whole, so the many copies of a short text take a few long copies.
  void append_copies(std::string_view bytes, size_t count) {
    if (count == 0) return;
    constexpr size_t kCopyRun = 2048;
    const size_t total = bytes.size() * count;
    char* copies = room(total);
    std::memcpy(copies, bytes.data(), bytes.size());
    size_t run = bytes.size();
    for (size_t done = run; done < total;) {
      const size_t size = std::min(run, total - done);
      std::memcpy(copies + done, copies, size);
      done += size;
      if (run < kCopyRun) run = done;
    }
    size_ += total;
  }
  // For writing in place: room() gives space for `size` more bytes at the
  // end, and added() then counts the ones that were written there.
  char* room(size_t size) {
    if (size > capacity_ - size_) grow(size);
    return data_.get() + size_;
  }
  void added(size_t size) { size_ += size; }

  std::string_view view() const { return {data_.get(), size_}; }
  char* data() { return data_.get(); }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

 private:
  void grow(size_t needed) {
    size_t capacity = 2 * (size_ + needed);
    if (capacity < 4096) capacity = 4096;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace songentry

#endif  // SONGENTRY_BYTE_BUFFER_H_
