#include "songfile/posix_song_file.h"

#include <utility>

#include "base/messages.h"
#include "os/posix_system.h"
#include "os/stop_signals.h"
#include "songfile/song_snapshot.h"

namespace songentry {
namespace {

class PosixSongFile : public SongFile {
 public:
  PosixSongFile(std::unique_ptr<DiskFile> disk, const std::string& name,
                const SongFileOptions& options)
      : disk_(std::move(disk)),
        appender_(*disk_, posix_lock_waiter(), name, options) {}

  bool check(std::string* err) override {
    HeldStopSignals held;
    return appender_.check(err);
  }
  bool append(std::string_view records, size_t* stored,
              std::string* err) override {
    HeldStopSignals held;
    return appender_.append(records, stored, err);
  }
  bool close(std::string* err) override { return appender_.close(err); }
  bool durable() const override { return appender_.durable(); }
  int stop_signal() const override { return appender_.stop_signal(); }

 private:
  std::unique_ptr<DiskFile> disk_;
  SongAppender appender_;
};

// The stop signals are held only while the snapshot is taken, where the
// lock waiter needs them held: a stream's reads, which may wait for its
// writer, are left to them.
class PosixSongToRead : public InputFile {
 public:
  PosixSongToRead(std::unique_ptr<ReadableFile> file, const std::string& name,
                  const Notify& notify, bool stream)
      : file_(std::move(file)),
        snapshot_(*file_, posix_lock_waiter(), name, notify, stream) {}

  long read(char* buffer, size_t size, std::string* err) override {
    if (!snapshot_.taken()) {
      HeldStopSignals held;
      if (!snapshot_.take(err)) return -1;
    }
    return snapshot_.read(buffer, size, err);
  }
  int stop_signal() const override { return snapshot_.stop_signal(); }
  bool rewind() override { return snapshot_.rewind(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  SongSnapshot snapshot_;
};

}  // namespace

std::unique_ptr<SongFile> open_posix_song_file(const std::string& path,
                                               const SongFileOptions& options,
                                               std::string* err) {
  const std::string name = shown_path(path);
  std::unique_ptr<DiskFile> disk = open_posix_disk_file(path, name, err);
  if (!disk) return nullptr;
  return std::make_unique<PosixSongFile>(std::move(disk), name, options);
}

std::unique_ptr<InputFile> open_posix_song_to_read(const std::string& path,
                                                   const Notify& notify,
                                                   std::string* err) {
  const std::string name = shown_path(path);
  bool stream = false;
  std::unique_ptr<ReadableFile> file =
      open_posix_file_to_read(path, name, &stream, err);
  if (!file) return nullptr;
  return std::make_unique<PosixSongToRead>(std::move(file), name, notify,
                                           stream);
}

std::unique_ptr<InputFile> open_posix_song_operand_to_read(
    const std::string& path, const Notify& notify, std::string* err) {
  if (path != kStandardInput) {
    return open_posix_song_to_read(path, notify, err);
  }
  const std::string name = shown_operand(path);
  bool stream = false;
  std::unique_ptr<ReadableFile> file =
      open_posix_standard_input_to_read(name, &stream, err);
  if (!file) return nullptr;
  return std::make_unique<PosixSongToRead>(std::move(file), name, notify,
                                           stream);
}

}  // namespace songentry
