// The whole dialogue on arbitrary standard input, with a song file on a disk
// that fills up after an arbitrary number of bytes, held against a plain
// model of what the program must do.
//
// The first bytes of the fuzzer's input set the stage, the rest is standard
// input:
//   0-1  the bytes free on the disk (0xFFFF: no limit), little-endian
//   2    the most bytes one write takes (0: no limit)
//   3    the largest piece one read of standard input returns (0: no limit)
//   4    bit 0: standard output is a terminal; bit 1: reading standard
//        input fails where it would end; bit 2: standard input is a
//        terminal; bits 3-7, when not 0: the writes to standard output
//        that succeed, plus one, before the rest fail
//   5    what the song file holds before the run: bits 4-7, that many
//        whole records; bits 0-3 (modulo 9), then the first that many
//        bytes of a 9-byte record, a torn tail left by a killed run
//   6    what another program does to the song file after the run's
//        append number bits 2-7 (0: never): bits 0-1, 1 puts another file
//        in its place, 2 moves it away or deletes it, 3 rewrites it in
//        place; the other file holds (bits 2-7 modulo 4) records, two of
//        them 'W' 2 and the rest 'X' 8.625
//
// Checks: a torn tail is cut off, and said so, before the first prompt (a
// tail of 8 bytes reads as a whole record ending in 0x0D and stays); the
// stored bytes are whole records only, and exactly those of the notes the
// model says were read whole and written before the disk filled (the whole
// records of a write cut short stay), after the other file's when the song
// file was replaced or rewritten, which the run says; the prompts on
// standard output, the exit status and, when the song file fails, the
// count of notes lost are the model's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.h"
#include "dialogue/entry_loop.h"
#include "reference_float.h"
#include "songfile/song_reader.h"
#include "support/fake_system.h"

namespace {

constexpr size_t kSetupSize = 7;
// What one read of standard input takes at most: the console stream's
// buffer.
constexpr size_t kReadLimit = size_t{64} * 1024;

const std::string kLetter = "\nEnter letter: ";
const std::string kDelay = "\nEnter delay: ";
const std::string kAnother = "\nEnter another note (y/n)? ";

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A stored record, written out by hand: the letter, the delay's bytes least
// significant first, each 0x0A stored as 0x0D 0x0A.
std::string stored_record(char letter, uint32_t bits) {
  std::string record(1, letter);
  for (int shift = 0; shift < 32; shift += 8) {
    char byte = static_cast<char>((bits >> shift) & 0xFF);
    if (byte == '\n') record.push_back('\r');
    record.push_back(byte);
  }
  return record;
}

// What the program keeps of one read at a terminal: every key that sends an
// escape sequence is dropped (ESC, then '[' or 'O', parameter bytes 0x30 to
// 0x3F, intermediate bytes 0x20 to 0x2F and a final byte 0x40 to 0x7E; or
// ESC [ [ and one byte 0x40 to 0x7E, the Linux console's F1 to F5), so far
// as the read holds it, and so is an ESC that starts none.
std::string typed(std::string_view piece) {
  static const std::regex keys(
      "\x1b(\\[\\[[\x40-\x7e]|[\\[O][\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]?)?");
  std::string kept;
  std::regex_replace(std::back_inserter(kept), piece.begin(), piece.end(), keys,
                     "");
  return kept;
}

enum class Change { kNone, kReplaced, kRemoved, kRewritten };

struct Stage {
  std::string before;    // the song file's bytes before the run
  size_t torn_tail = 0;  // how many of them end it in a torn record
  // What happens to the song file after the append number `change_after`
  // that stores records, and what the other file holds.
  Change change = Change::kNone;
  int change_after = 0;
  std::string other;
  size_t room;
  size_t max_write;
  std::vector<std::string> chunks;
  bool terminal;
  bool input_terminal;
  bool read_error_at_end;
  size_t writes_before_failure;
};

// What the program must do, one step at a time. Input arrives in reads of
// the stage's pieces; before every read the records of the notes read whole
// so far go to the disk (if they do not all fit, the song file has failed
// and the run stops with nothing more written anywhere), then the buffered
// prompts go to standard output. Once standard output or input has failed,
// the console is failed: the next read is not tried and the run ends there,
// with the records still written at the end.
//
// Once a read has found the end of the input, nothing more is read. When
// both standard input and output are terminals, the records of each note go
// to the disk before the question after it.
//
// At a terminal, each read loses its escape sequences (typed()) before
// anything is read from it, and the first read that loses any is told of
// once, on a line of its own; the line typed is echoed whole, so whether it
// ended with a line feed is the read's own last byte.
//
// At a terminal, a delay that is not a number is asked for again, after
// dropping the rest of the line as far as it has been read, unless the input
// has ended; elsewhere it ends the run. When standard output is a terminal,
// the run ends, and a message starts, on a line of its own: a line feed goes
// out when the cursor is after a prompt, or after a line typed at a terminal
// that did not end with a line feed.
class Model {
 public:
  // The run opens the song file first, and a torn tail is cut off then;
  // the disk gets the room back.
  Model(std::string_view input, const Stage& stage)
      : stored(stage.before.substr(0, stage.before.size() - stage.torn_tail)),
        input_(input),
        stage_(stage),
        room_(stage.room) {
    if (room_ != static_cast<size_t>(-1)) room_ += stage.torn_tail;
    if (stage.input_terminal) take_typed();
  }

  void run() {
    for (;;) {
      prompt(kLetter);
      size_t letter_at = skip_blanks(pos_);
      if (!reach(letter_at)) return stop(songentry::kExitIncomplete);
      if (letter_at == input_.size()) {
        return stop(songentry::kExitSuccess);
      }
      const char letter = input_[letter_at];
      pos_ = letter_at + 1;

      size_t number_at;
      std::string_view rest;
      songentry_fuzz::GrammarMatch match;
      for (;;) {
        prompt(kDelay);
        number_at = skip_blanks(pos_);
        if (!reach(number_at)) return stop(songentry::kExitIncomplete);
        if (number_at == input_.size()) {
          return stop(songentry::kExitIncomplete);
        }
        rest = input_.substr(number_at);
        match = songentry_fuzz::match_number(rest);
        // The scan stops at the byte that cannot continue the number, which
        // it must see, or at the end of the input, which it must find.
        if (!reach(number_at + match.stop)) {
          return stop(songentry::kExitIncomplete);
        }
        if (match.is_number) break;
        if (!stage_.input_terminal || ended_) {
          return stop(songentry::kExitIncomplete);
        }
        end_line();  // the message
        size_t line_end = input_.find('\n', number_at + match.stop);
        pos_ = line_end < read_end_ ? line_end + 1 : read_end_;
      }
      const uint32_t bits =
          songentry_fuzz::reference_float_bits(rest.substr(0, match.stop));
      pos_ = number_at + match.stop;
      const std::string record = stored_record(letter, bits);
      pending_ += record;
      record_sizes_.push_back(record.size());
      ++pending_notes_;
      if (stage_.input_terminal && stage_.terminal && !write_records()) {
        return stop(songentry::kExitSuccess);
      }

      prompt(kAnother);
      size_t answer_at = skip_blanks(pos_);
      if (!reach(answer_at)) return stop(songentry::kExitIncomplete);
      if (answer_at == input_.size()) {
        return stop(songentry::kExitSuccess);
      }
      pos_ = answer_at + 1;
      if (input_[answer_at] != 'y') return stop(songentry::kExitSuccess);
    }
  }

  std::string stored;
  std::string output;
  int status = -1;
  // When the song file failed: the notes whose records did not fit, and
  // whether that was before a read of standard input.
  uint64_t notes_lost = 0;
  bool lost_before_wait = false;
  // Whether the change was a rewrite the run cannot see.
  bool unseen_rewrite = false;

 private:
  size_t skip_blanks(size_t at) const {
    while (at < input_.size() && blank(input_[at])) ++at;
    return at;
  }

  void prompt(const std::string& text) {
    buffered_ += text;
    if (stage_.terminal) write_prompts();
  }

  // Writes the buffered prompts, if any, unless standard output has failed.
  // False if it has, now or before.
  bool write_prompts() {
    if (console_failed_) return false;
    if (buffered_.empty()) return true;
    if (writes_ == stage_.writes_before_failure) {
      console_failed_ = true;
      return false;
    }
    ++writes_;
    output += buffered_;
    line_open_ = buffered_.back() != '\n';
    buffered_.clear();
    return true;
  }

  // Makes the byte at `at` available, or finds the end of the input there,
  // reading as often as that takes. False if the song file or the console
  // failed.
  bool reach(size_t at) {
    do {
      if (at < read_end_ || ended_) return true;
      if (console_failed_) return false;
      if (!write_records(true) || !write_prompts()) return false;
      const Piece piece = stage_.input_terminal ? next_typed() : next_piped();
      if (piece.read == 0 && stage_.read_error_at_end) {
        console_failed_ = true;
        return false;
      }
      read_end_ += piece.kept;
      if (piece.read == 0) {
        ended_ = true;
        return true;
      }
      if (stage_.input_terminal) {
        line_open_ = piece.last != '\n';
        if (piece.kept != piece.read && !keys_told_) {
          keys_told_ = true;
          end_line();  // the message
        }
      }
    } while (true);
  }

  // One read: the bytes it returns, how many of them the program keeps,
  // and the last one.
  struct Piece {
    size_t read = 0;
    size_t kept = 0;
    char last = 0;
  };
  Piece next_piped() {
    const size_t n = read_piece();
    return {n, n, n == 0 ? char{0} : input_[read_end_ + n - 1]};
  }
  Piece next_typed() {
    return typed_piece_ < typed_pieces_.size() ? typed_pieces_[typed_piece_++]
                                               : Piece{};
  }
  // At a terminal: every read of the run, and the input as the program
  // keeps it, which the model then reads instead.
  void take_typed() {
    std::string_view raw = input_;
    size_t at = 0;
    for (size_t n; (n = read_piece()) != 0; at += n) {
      const std::string kept = typed(raw.substr(at, n));
      typed_ += kept;
      typed_pieces_.push_back({n, kept.size(), raw[at + n - 1]});
    }
    chunk_ = 0;
    chunk_read_ = 0;
    input_ = typed_;
  }

  // One read: what is left of the current piece, up to the read limit.
  size_t read_piece() {
    while (chunk_ < stage_.chunks.size() &&
           chunk_read_ == stage_.chunks[chunk_].size()) {
      ++chunk_;
      chunk_read_ = 0;
    }
    if (chunk_ == stage_.chunks.size()) return 0;
    size_t n = std::min(stage_.chunks[chunk_].size() - chunk_read_, kReadLimit);
    chunk_read_ += n;
    return n;
  }

  // `before_wait`: the program was about to read standard input, and does
  // not if this fails.
  bool write_records(bool before_wait = false) {
    if (pending_.size() > room_) {
      // The whole records that fit stay; the one cut short goes.
      size_t fits = 0;
      uint64_t notes = 0;
      while (notes < pending_notes_ && fits + record_sizes_[notes] <= room_) {
        fits += record_sizes_[notes++];
      }
      stored += pending_.substr(0, fits);
      room_ -= fits;
      song_failed_ = true;
      notes_lost = pending_notes_ - notes;
      lost_before_wait = before_wait;
      return false;
    }
    stored += pending_;
    room_ -= pending_.size();
    const bool wrote = !pending_.empty();
    pending_.clear();
    record_sizes_.clear();
    pending_notes_ = 0;
    if (wrote && ++appends_ == stage_.change_after) {
      // A file rewritten in place that keeps the last bytes the run saw
      // where they were cannot be told from one that was not rewritten.
      const size_t end = stored.size();
      const size_t seen = std::min<size_t>(end, 16);
      unseen_rewrite =
          stage_.change == Change::kRewritten && stage_.other.size() >= end &&
          stage_.other.compare(end - seen, seen, stored, end - seen, seen) == 0;
      stored = stage_.change == Change::kRemoved ? "" : stage_.other;
    }
    return true;
  }

  void end_line() {
    if (stage_.terminal && line_open_) prompt("\n");
  }

  // The end of the run: the last records, the line end, then the last
  // prompts. A failed console makes a run that ended well end with status 1.
  void stop(int dialogue_status) {
    const bool kept = !song_failed_ && write_records();
    end_line();
    if (!kept) {
      status = songentry::kExitFileError;
      return;
    }
    status = dialogue_status;
    if (!write_prompts() && status == songentry::kExitSuccess) {
      status = songentry::kExitIncomplete;
    }
  }

  std::string_view input_;
  const Stage& stage_;
  size_t room_;
  size_t pos_ = 0;       // the next byte to extract
  size_t read_end_ = 0;  // the bytes read so far
  size_t chunk_ = 0;
  size_t chunk_read_ = 0;
  std::string pending_;
  std::vector<size_t> record_sizes_;
  uint64_t pending_notes_ = 0;
  int appends_ = 0;
  std::string buffered_;
  size_t writes_ = 0;
  bool song_failed_ = false;
  bool console_failed_ = false;
  bool ended_ = false;
  bool line_open_ = false;  // the terminal's cursor is not at a line start
  std::string typed_;
  std::vector<Piece> typed_pieces_;
  size_t typed_piece_ = 0;
  bool keys_told_ = false;
};

std::string hex(std::string_view bytes) {
  std::string text;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", c);
    text += cell;
  }
  return text;
}

// The song file on the fake disk, which another program changes after the
// stage's append.
class ChangingSongFile : public songentry::FakeSongFile {
 public:
  explicit ChangingSongFile(const Stage& stage) : stage_(stage) {}

  bool append(std::string_view records, size_t* stored,
              std::string* err) override {
    const bool ok = FakeSongFile::append(records, stored, err);
    if (ok && !records.empty() && ++appends_ == stage_.change_after) {
      switch (stage_.change) {
        case Change::kReplaced:
          disk.replacement = stage_.other;
          break;
        case Change::kRemoved:
          disk.replacement = "";
          break;
        case Change::kRewritten:
          disk.bytes = stage_.other;
          break;
        case Change::kNone:
          break;
      }
    }
    return ok;
  }
  using FakeSongFile::append;

 private:
  const Stage& stage_;
  int appends_ = 0;
};

// `run` is the fuzzer's whole input: the stage, then standard input.
[[noreturn]] void fail(const char* what, std::string_view run,
                       const std::string& expected, const std::string& actual) {
  std::fprintf(stderr,
               "dialogue fuzz: %s\nrun: %s\nexpected: %s\nactual:   %s\n", what,
               hex(run).c_str(), expected.c_str(), actual.c_str());
  std::abort();
}

Stage stage_from(const uint8_t* data, std::string_view input) {
  Stage stage;
  size_t room = data[0] | size_t{data[1]} << 8;
  stage.room = room == 0xFFFF ? static_cast<size_t>(-1) : room;
  stage.max_write = data[2] == 0 ? static_cast<size_t>(-1) : data[2];
  const std::string all_lf = stored_record('A', 0x0A0A0A0A);
  for (int i = 0; i < data[5] >> 4; ++i) {
    stage.before += i % 2 == 0 ? stored_record('C', 0x3F000000) : all_lf;
  }
  const size_t tail = (data[5] & 0xF) % 9;
  stage.before += all_lf.substr(0, tail);
  // Eight of the nine bytes end in a lone 0x0D: a whole record as far as
  // anyone can tell.
  stage.torn_tail = tail == 8 ? 0 : tail;
  stage.change = static_cast<Change>(data[6] & 3);
  if (stage.change != Change::kNone) stage.change_after = data[6] >> 2;
  for (int i = 0; i < (data[6] >> 2) % 4; ++i) {
    stage.other +=
        i < 2 ? stored_record('W', 0x40000000) : stored_record('X', 0x410A0000);
  }
  stage.terminal = (data[4] & 1) != 0;
  stage.read_error_at_end = (data[4] & 2) != 0;
  stage.input_terminal = (data[4] & 4) != 0;
  const size_t writes = data[4] >> 3;
  stage.writes_before_failure =
      writes == 0 ? static_cast<size_t>(-1) : writes - 1;
  // Pieces of varied sizes up to the limit, never empty: an empty read is
  // the end of the input.
  size_t limit = data[3] == 0 ? input.size() : data[3];
  uint32_t seed = data[3] * 2654435761u + static_cast<uint32_t>(input.size());
  for (size_t at = 0; at < input.size();) {
    seed = seed * 1103515245u + 12345u;
    size_t size = std::min(input.size() - at, 1 + (seed >> 8) % limit);
    stage.chunks.emplace_back(input.substr(at, size));
    at += size;
  }
  return stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetupSize) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + kSetupSize,
                               size - kSetupSize);
  const Stage stage = stage_from(data, input);
  const std::string_view run(reinterpret_cast<const char*>(data), size);

  Model model(input, stage);
  model.run();

  std::vector<std::string> log;
  songentry::FakeConsole console(stage.chunks, &log);
  console.terminal = stage.terminal;
  console.input_terminal = stage.input_terminal;
  console.read_error_at_end = stage.read_error_at_end;
  console.writes_before_failure = stage.writes_before_failure;
  ChangingSongFile song(stage);
  song.disk.bytes = stage.before;
  song.disk.room = stage.room;
  song.disk.max_write = stage.max_write;
  std::string err;
  if (!song.open(&err)) fail("opening the song file", run, "", err);
  std::vector<std::string> notices;
  if (stage.torn_tail != 0) {
    const size_t at = stage.before.size() - stage.torn_tail;
    notices.push_back("SONG1.DAT: byte offset " + std::to_string(at) +
                      ": removed a torn record of " +
                      std::to_string(stage.torn_tail) +
                      (stage.torn_tail == 1 ? " byte" : " bytes") +
                      " at the end of the file, left by a run stopped while "
                      "writing");
  }
  if (song.notices != notices) {
    fail("notices", run, notices.empty() ? "" : notices[0],
         song.notices.empty() ? "" : song.notices[0]);
  }
  const songentry::ExitStatus status =
      songentry::run_entry_loop(console, song, &err);

  if (model.unseen_rewrite) return 0;
  // The file the path names: the one put in the place of the open one, if
  // the run has not appended since.
  const std::string at_path = song.disk.replacement.value_or(song.disk.bytes);
  // Whole records only, read back as the song file reader does.
  songentry::FakeInputFile stored(at_path);
  songentry::SongReader reader(stored);
  songentry::Note note;
  songentry::SongReader::Next next;
  while ((next = reader.next(&note)) == songentry::SongReader::Next::kNote) {
  }
  if (next != songentry::SongReader::Next::kEnd) {
    fail("the song file is not whole records", run, "", reader.error());
  }
  if (at_path != model.stored) {
    fail("stored records", run, hex(model.stored), hex(at_path));
  }
  if (console.output != model.output) {
    fail("prompts", run, model.output, console.output);
  }
  if (status != model.status) {
    fail("exit status", run, std::to_string(model.status),
         std::to_string(status) + " (" + err + ")");
  }
  if (status == songentry::kExitFileError) {
    std::string lost =
        model.notes_lost == 1
            ? "(1 note not stored"
            : "(" + std::to_string(model.notes_lost) + " notes not stored";
    if (model.lost_before_wait) lost += "; standard input was not read further";
    std::string expected =
        "cannot write SONG1.DAT: No space left on device " + lost + ")";
    if (err != expected) fail("song file message", run, expected, err);
  }
  // What the run says of the change, once it next appends.
  std::vector<std::string> told(
      song.notices.begin() + static_cast<std::ptrdiff_t>(notices.size()),
      song.notices.end());
  const bool told_change =
      !told.empty() &&
      (told[0] ==
           "SONG1.DAT was moved, deleted or replaced while this run "
           "was going; the notes go on into the file now at that name" ||
       told[0] ==
           "SONG1.DAT was rewritten by another program while this run "
           "was going; it is checked again from its start");
  if (told.size() > 1 || (!told.empty() && !told_change)) {
    fail("notices after the start", run, "", told.back());
  }
  return 0;
}
