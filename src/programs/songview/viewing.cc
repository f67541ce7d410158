#include "programs/songview/viewing.h"

#include <cmath>
#include <cstdio>

#include "base/messages.h"
#include "score/abc_writer.h"
#include "score/score.h"
#include "score/svg_roll.h"
#include "score/tune_notices.h"
#include "score/tune_passes.h"
#include "sound/wav_render.h"

namespace songentry {
namespace {

ByteSink append_to(std::string* out) {
  return [out](std::string_view bytes, std::string*) {
    out->append(bytes);
    return true;
  };
}

// The score and the roll of a tune read whole, or false with *err.
bool write_scores(TunePasses& passes, const ViewOptions& options,
                  SongView* view, std::string* err) {
  const Score score =
      make_score(options.score, options.meaning, passes.summary(), view->title);
  std::string text;
  AbcWriter writer(score, &text);
  if (!writer.write(feed_of(passes), append_to(&view->abc), err)) return false;
  SvgRoll roll(passes.summary(), options.score, view->title,
               append_to(&view->svg));
  return passes.for_each_note(
             [&roll](const TuneNote& note, std::string* why) {
               return roll.add(note, why);
             },
             err) &&
         roll.finish(err);
}

void append_json_string(std::string_view text, std::string* out) {
  out->push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[8];
          (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          *out += escaped;
        } else if (c == '<' || c == '>') {
          // Never a closing tag, wherever the text lands.
          *out += c == '<' ? "\\u003c" : "\\u003e";
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

}  // namespace

SongView view_song(InputFile& file, const ViewOptions& options) {
  SongView view;
  view.title = song_title(options.score, options.song_path);
  const std::string name = shown_operand(options.song_path);
  TunePasses passes(file, options.meaning, name);
  const TunePasses::Scan scan = passes.scan();
  if (scan == TunePasses::Scan::kRefused ||
      scan == TunePasses::Scan::kReadFailed) {
    view.problem = scan == TunePasses::Scan::kRefused
                       ? name + ": " + passes.error()
                       : passes.error();
    return view;
  }
  const Tune& summary = passes.summary();
  view.notes = summary.note_count;
  view.seconds = summary.seconds(summary.end);
  view.notices = tune_notices(summary, options.meaning.unknown);
  std::string err;
  if (!write_scores(passes, options, &view, &err)) {
    view.abc.clear();
    view.svg.clear();
    view.problem = err;
    return view;
  }
  if (scan == TunePasses::Scan::kDamaged) {
    view.damaged = true;
    view.problem =
        name + ": " + passes.error() + "; the notes before it are shown";
  }
  return view;
}

SongView unreadable_view(const ViewOptions& options, const std::string& why) {
  SongView view;
  view.title = song_title(options.score, options.song_path);
  view.problem = why;
  return view;
}

std::string count_and_length(uint64_t notes, double seconds) {
  // Whole seconds gone by, as the piano roll beside it and songplay's
  // clock count them.
  const auto whole =
      static_cast<unsigned long long>(std::floor(std::fmax(seconds, 0) + 1e-9));
  char length[32];
  if (whole >= 3600) {
    (void)std::snprintf(length, sizeof length, "%llu:%02llu:%02llu",
                        whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    (void)std::snprintf(length, sizeof length, "%llu:%02llu", whole / 60,
                        whole % 60);
  }
  return std::to_string(notes) + (notes == 1 ? " note, " : " notes, ") + length;
}

std::string view_json(const SongView& view) {
  std::string out = "{\"title\":";
  append_json_string(view.title, &out);
  out += ",\"notes\":" + std::to_string(view.notes) + ",\"summary\":";
  append_json_string(count_and_length(view.notes, view.seconds), &out);
  out += ",\"abc\":";
  append_json_string(view.abc, &out);
  out += ",\"svg\":";
  append_json_string(view.svg, &out);
  out += ",\"notices\":[";
  for (size_t i = 0; i < view.notices.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(view.notices[i], &out);
  }
  out += "],\"problem\":";
  append_json_string(view.problem, &out);
  out += ",\"damaged\":";
  out += view.damaged ? "true" : "false";
  out += '}';
  return out;
}

bool render_wav(InputFile& file, const ViewOptions& options, std::string* wav,
                std::string* err) {
  const std::string name = shown_operand(options.song_path);
  TunePasses passes(file, options.meaning, name);
  const TunePasses::Scan scan = passes.scan();
  if (scan == TunePasses::Scan::kRefused ||
      scan == TunePasses::Scan::kReadFailed) {
    *err = scan == TunePasses::Scan::kRefused ? name + ": " + passes.error()
                                              : passes.error();
    return false;
  }
  const AudioOptions audio;  // songplay's voice and rate
  if (!check_audio(passes.summary(), audio, err)) {
    *err = name + ": " + *err;
    return false;
  }
  wav->clear();
  return stream_audio(passes.summary(), feed_of(passes), audio, append_to(wav),
                      err);
}

}  // namespace songentry
