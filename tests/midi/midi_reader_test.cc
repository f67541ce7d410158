// Standard MIDI Files built by hand, one for each thing real files hold,
// read to the exact notes songimport makes of them; and the refusals, each
// at its byte offset.
#include "midi/midi_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.h"
#include "midi/midi_import.h"
#include "midi/midi_melody.h"

namespace songentry {
namespace {

// The bytes of hexadecimal text: "4D 54" is "MT"; blanks and '|' (to
// show where events part) are skipped.
std::string bytes_of(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    const int digit = hex_digit_value(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

std::string big_endian(uint32_t value, int size) {
  std::string bytes;
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return bytes;
}

std::string chunk(std::string_view type, const std::string& data) {
  return std::string(type) + big_endian(static_cast<uint32_t>(data.size()), 4) +
         data;
}

// A file of `format` and `division` whose tracks hold the events `tracks`
// (as hexadecimal text), each chunk's length as it holds.
std::string smf(int format, int division, std::vector<std::string> tracks) {
  std::string file =
      chunk("MThd", big_endian(format, 2) +
                        big_endian(static_cast<uint32_t>(tracks.size()), 2) +
                        big_endian(division, 2));
  for (const std::string& track : tracks)
    file += chunk("MTrk", bytes_of(track));
  return file;
}

// 96 ticks a beat: 60 is a beat, 30 half of one.
constexpr int kDivision = 96;
const std::string kEnd = " | 00 FF 2F 00";

std::string shown(const std::vector<Note>& notes) {
  std::string text;
  for (const Note& note : notes) note.shownote(&text);
  return text;
}

MelodyOptions track(int n) {
  MelodyOptions options;
  options.track = n;
  return options;
}
MelodyOptions channel(int n) {
  MelodyOptions options;
  options.channel = n;
  return options;
}
MelodyOptions in_ms() {
  MelodyOptions options;
  options.unit = DelayUnit::kMilliseconds;
  return options;
}

struct Case {
  const char* what;
  std::string file;
  MelodyOptions options;
  std::string notes;       // as songlist shows them
  uint64_t dropped = 0;    // notes under the melody
  std::string error{};     // the start of the refusal, if refused
  uint64_t no_length = 0;  // notes that end where they start
};

void check(const Case& c) {
  SCOPED_TRACE(c.what);
  MidiSong song;
  MidiError error;
  std::string refusal;
  Melody melody;
  if (!read_midi(c.file, &song, &error)) {
    refusal =
        "byte offset " + std::to_string(error.offset) + ": " + error.message;
  } else if (!melody_of(c.file, c.options, &melody, &refusal)) {
    EXPECT_EQ(melody.notes.size(), 0u);
  }
  if (c.error.empty()) {
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(shown(melody.notes), c.notes);
    EXPECT_EQ(melody.dropped, c.dropped);
    EXPECT_EQ(melody.no_length, c.no_length);
  } else {
    EXPECT_EQ(refusal.substr(0, c.error.size()), c.error) << refusal;
  }
}

TEST(MidiReader, WhatRealFilesHold) {
  // Two tracks played together: a held C4 and an E5 above it in the
  // middle, beat 2 to 3 of 4.
  const std::string two_voices = smf(1, kDivision,
                                     {"00 90 3C 40 | 83 00 80 3C 40" + kEnd,
                                      "60 91 4C 40 | 60 81 4C 40" + kEnd});
  // A tune on channel 1 (C4 D4) under one on channel 2 (e5 f5), and a
  // drum (channel 10) above both.
  const std::string channels = smf(
      0, kDivision,
      {"00 90 3C 40 | 00 91 4C 40 | 00 99 7F 40 | 60 80 3C 40 | 00 81 4C 40 "
       "| 00 89 7F 40 | 00 90 3E 40 | 00 91 4D 40 | 60 80 3E 40 | 00 81 4D "
       "40" +
       kEnd});
  // Tempo 120 from the first track; the third changes it to 60 half way
  // through the C, so the C lasts 250 + 500 ms and the D 1000.
  const std::string tempo_changes =
      smf(1, kDivision,
          {"00 FF 51 03 07 A1 20" + kEnd,
           "00 90 3C 40 | 60 80 3C 40 | 00 90 3E 40 | 60 80 3E 40" + kEnd,
           "30 FF 51 03 0F 42 40" + kEnd});
  // 25 frames a second of 40 ticks: a tick is a millisecond. C for 500,
  // then tempo 60 (a beat a second, from 120) and D for 1000.
  const std::string smpte =
      smf(0, 0xE728,
          {"00 90 3C 40 | 83 74 80 3C 40 | 00 FF 51 03 0F 42 40 | 00 90 3E 40 "
           "| 87 68 80 3E 40" +
           kEnd});
  const std::string one_c = "00 90 3C 40 | 60 80 3C 40" + kEnd;
  const Case cases[] = {
      {"running status, kept across a meta event and a system exclusive",
       smf(0, kDivision,
           {"00 90 3C 40 | 60 3C 00 | 00 3E 40 | 00 FF 01 03 61 62 63 | 30 3E "
            "00 | 00 F0 02 01 F7 | 00 40 40 | 60 40 00" +
            kEnd}),
       {},
       "C 1\nD 0.5\nE 1\n"},
      {"note on of velocity 0 is a note off, as 80 is",
       smf(0, kDivision,
           {"00 90 3C 40 | 60 90 3C 00 | 30 90 3E 40 | 30 80 3E 40" + kEnd}),
       {},
       "C 1\nz 0.5\nD 0.5\n"},
      // First in, first out: the first C ends at 1.5 beats, the second at
      // 2; at one pitch the later struck is heard, so it takes over at 1.
      {"two C4 overlapping",
       smf(0, kDivision,
           {"00 90 3C 40 | 60 90 3C 40 | 30 80 3C 40 | 30 80 3C 40" + kEnd}),
       {},
       "C 1\nC 1\n"},
      {"a chord is its highest note; the others are dropped",
       smf(0, kDivision,
           {"00 90 3C 40 | 00 90 40 40 | 00 90 43 40 | 60 80 3C 40 | 00 80 40 "
            "40 | 00 80 43 40 | 00 90 3E 40 | 00 90 41 40 | 60 80 41 40 | 00 "
            "80 3E 40" +
            kEnd}),
       {},
       "G 1\nF 1\n",
       3},
      {"a note of no length is left out, not dropped under the melody",
       smf(0, kDivision,
           {"00 90 3C 40 | 00 80 3C 40 | 00 90 3E 40 | 60 80 3E 40" + kEnd}),
       {},
       "D 1\n",
       0,
       "",
       1},
      {"a note of no length under a chord is counted apart from the chord's",
       smf(0, kDivision,
           {"00 90 43 40 | 00 90 40 40 | 30 90 3C 40 | 00 80 3C 40 | 30 80 43 "
            "40 | 00 80 40 40" +
            kEnd}),
       {},
       "G 1\n",
       1,
       "",
       1},
      {"two voices: the C is heard again after the higher E",
       two_voices,
       {},
       "C 1\ne 1\nC 2\n"},
      {"--track 1 picks the held C", two_voices, track(1), "C 4\n"},
      {"--track 2 picks the E, with rests to the end of the file", two_voices,
       track(2), "z 1\ne 1\nz 2\n"},
      {"--track 3 names no track", two_voices, track(3), "", 0,
       "there is no track 3; the file has 2"},
      {"channel 2 is above channel 1; channel 10 (drums) is left out",
       channels,
       {},
       "e 1\nf 1\n",
       2},
      {"--channel 1", channels, channel(1), "C 1\nD 1\n"},
      {"--channel 10 reads the drum", channels, channel(10), "z 1\nz 1\n", 0,
       "no letter stands for G9 (1 note)"},
      {"a file of drums alone names where its notes are",
       smf(0, kDivision, {"00 99 3C 40 | 60 89 3C 40" + kEnd}),
       {},
       "",
       0,
       "no note in any channel but 10 (drums); the notes are in track 1 "
       "channel 10"},
      {"tempo changes in any track, in beats", tempo_changes, {}, "C 1\nD 1\n"},
      {"tempo changes in any track, in milliseconds", tempo_changes, in_ms(),
       "C 750\nD 1000\n"},
      {"SMPTE time, in beats at the tempo of each moment",
       smpte,
       {},
       "C 1\nD 1\n"},
      {"SMPTE time, in milliseconds", smpte, in_ms(), "C 500\nD 1000\n"},
      {"unknown chunks before, between and after the tracks, and a longer "
       "header",
       bytes_of("4D 54 68 64 00 00 00 08 00 01 00 02 00 60 AA BB") +
           chunk("XFIR", "abc") + chunk("MTrk", bytes_of(one_c)) +
           chunk("MTrk", bytes_of("00 FF 51 03 07 A1 20" + kEnd)) +
           chunk("XFIR", std::string(3, '\0')),
       {},
       "C 1\n"},
      {"the meta events and program change songexport may write",
       smf(0, kDivision,
           {"00 FF 03 04 54 75 6E 65 | 00 FF 58 04 04 02 18 08 | 00 FF 59 02 "
            "FE 00 | 00 C0 49 | 00 FF 51 03 0F 42 40 | 00 FF 7F 02 00 01 | 00 "
            "90 3C 60 | 60 80 3C 40" +
            kEnd}),
       {},
       "C 1\n"},
      {"a rest at the start and at the end",
       smf(0, kDivision, {"30 90 3C 40 | 60 80 3C 40 | 60 FF 2F 00"}),
       {},
       "z 0.5\nC 1\nz 1\n"},
      {"a note left sounding ends with its track",
       smf(0, kDivision, {"00 90 3C 40 | 83 00 FF 2F 00"}),
       {},
       "C 4\n"},
      {"a note off with no note on is ignored",
       smf(0, kDivision, {"00 80 3E 40 | " + one_c}),
       {},
       "C 1\n"},
      // Refusals, each at its byte offset.
      {"a track chunk longer than the file",
       bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 "
                "00 20") +
           bytes_of(one_c),
       {},
       "",
       0,
       "byte offset 14: the track chunk states 32 bytes, but only 12 "
       "follow: the file is cut short, or the length is wrong"},
      {"a track chunk too short: an event runs past its end",
       bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 "
                "00 06") +
           bytes_of(one_c),
       {},
       "",
       0,
       "byte offset 26: an event runs past the end of its track chunk, at "
       "byte offset 28"},
      {"a track chunk too short, ending between events",
       bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 "
                "00 08") +
           bytes_of(one_c),
       {},
       "",
       0,
       "byte offset 14: the track chunk ends without an end-of-track event"},
      {"a track chunk too long, taking in the next one",
       bytes_of("4D 54 68 64 00 00 00 06 00 01 00 02 00 60 4D 54 72 6B 00 00 "
                "00 18") +
           bytes_of(one_c) + chunk("MTrk", bytes_of(kEnd)),
       {},
       "",
       0,
       "byte offset 34: 12 bytes follow the end-of-track event"},
      {"a file cut inside the header",
       bytes_of("4D 54 68 64 00 00 00 06 00 00"),
       {},
       "",
       0,
       "byte offset 0: the header chunk is cut short"},
      {"a file cut after the first of two tracks",
       smf(1, kDivision, {one_c, one_c}).substr(0, 34),
       {},
       "",
       0,
       "byte offset 34: the file ends after 1 of the 2 tracks"},
      {"a file cut inside a chunk's header",
       smf(1, kDivision, {one_c, one_c}).substr(0, 40),
       {},
       "",
       0,
       "byte offset 34: the file ends inside a chunk's header"},
      {"a data byte with no status to repeat",
       smf(0, kDivision, {"00 3C 40" + kEnd}),
       {},
       "",
       0,
       "byte offset 23: a data byte (0x3C) where a status byte is due"},
      {"a status where a data byte is due",
       smf(0, kDivision, {"00 90 3C 90" + kEnd}),
       {},
       "",
       0,
       "byte offset 25: a data byte is due, below 0x80, but 0x90 is found"},
      {"a delta of five bytes",
       smf(0, kDivision, {"81 81 81 81 01 90 3C 40" + kEnd}),
       {},
       "",
       0,
       "byte offset 22: a variable-length number longer than four bytes"},
      {"a system message that has no place in a file",
       smf(0, kDivision, {"00 F8" + kEnd}),
       {},
       "",
       0,
       "byte offset 23: the status 0xF8 has no place in a file"},
      {"a tempo of two bytes",
       smf(0, kDivision, {"00 FF 51 02 07 A1" + kEnd}),
       {},
       "",
       0,
       "byte offset 22: a tempo event of 2 bytes; a tempo takes 3"},
      {"format 2",
       smf(2, kDivision, {one_c}),
       {},
       "",
       0,
       "byte offset 8: format 2 (tracks that are songs of their own)"},
      {"not MIDI",
       "RIFF",
       {},
       "",
       0,
       "byte offset 0: not a Standard MIDI File"},
      {"SMPTE of 26 frames",
       smf(0, 0xE628, {one_c}),
       {},
       "",
       0,
       "byte offset 12: SMPTE time of 26 frames a second"},
  };
  for (const Case& c : cases) check(c);
}

MelodyOptions with(std::optional<int> octave, LetterMap maps,
                   UnknownPitches unknown = UnknownPitches::kError,
                   char rest = 'z') {
  MelodyOptions options;
  options.octave = octave;
  options.maps = std::move(maps);
  options.unknown = unknown;
  options.rest_letter = rest;
  return options;
}

// The letters, the reverse of songexport's meaning.
TEST(MidiReader, PitchesBecomeLetters) {
  // C3 C4 C#4 F#4 C5 B5 C6, a beat each.
  std::string events;
  for (const char* key : {"30", "3C", "3D", "42", "48", "53", "54"}) {
    events += std::string("00 90 ") + key + " 40 | 60 80 " + key + " 40 | ";
  }
  const std::string file = smf(0, kDivision, {events + "00 FF 2F 00"});
  constexpr auto kNearest = UnknownPitches::kNearest;
  constexpr auto kAsRest = UnknownPitches::kAsRest;
  const Case cases[] = {
      {"by default, A to G octave 4 and a to g octave 5",
       file,
       {},
       "",
       0,
       "no letter stands for C3 (1 note), C#4 (1 note), F#4 (1 note), C6 (1 "
       "note); --map L=PITCH gives a pitch a letter, --unknown nearest or "
       "--unknown rest takes them otherwise"},
      {"nearest: the lower of two as near", file, with({}, {}, kNearest),
       "C 1\nC 1\nC 1\nF 1\nc 1\nb 1\nb 1\n"},
      {"as rests, which join", file, with({}, {}, kAsRest, 'x'),
       "x 1\nC 1\nx 2\nc 1\nb 1\nx 1\n"},
      {"--octave 3 and maps, which win over A to G", file,
       with(3, {{'X', 61},
                {'#', 66},
                {'Y', 48},
                {'Y', 50},
                {'W', 84},
                {'V', 72},
                {'U', 83}}),
       "C 1\nc 1\nX 1\n# 1\nV 1\nU 1\nW 1\n"},
      {"a map can take a letter's pitch away", file,
       with({}, {{'C', 61}, {'H', 48}, {'I', 84}, {'J', 66}, {'K', 72}},
            kAsRest),
       "H 1\nz 1\nC 1\nJ 1\nK 1\nb 1\nI 1\n"},
  };
  for (const Case& c : cases) check(c);
}

MelodyOptions keep_gaps() {
  MelodyOptions options;
  options.notation_gaps = false;
  return options;
}
MelodyOptions quantized(std::optional<int> denominator = std::nullopt) {
  MelodyOptions options;
  options.quantize = QuantizeGrid();
  if (denominator) {
    options.quantize->denominator = *denominator;
    options.quantize->triplets = false;
  }
  return options;
}

// Notation programs' one-tick gaps (96 ticks a beat: a 1/32 beat is 3
// ticks) and played notes put on a grid.
TEST(MidiReader, NotationGapsAndPlayedNotes) {
  // C D, a beat's rest, E, as MuseScore writes them: every note ends a
  // tick early, and the track a tick after the last.
  const std::string musescore =
      smf(0, kDivision,
          {"00 90 3C 40 | 5F 80 3C 40 | 01 90 3E 40 | 5F 80 3E 40 | 61 90 40 "
           "40 | 5F 80 40 40 | 01 FF 2F 00"});
  // The same as abc2midi writes them: every note starts a tick late, and
  // the track ends 5 ticks after the last note.
  const std::string abc2midi =
      smf(0, kDivision,
          {"01 90 3C 40 | 5F 80 3C 40 | 01 90 3E 40 | 5F 80 3E 40 | 61 90 40 "
           "40 | 5F 80 40 40 | 05 FF 2F 00"});
  const Case cases[] = {
      {"MuseScore's gaps, before a note, a rest and the end",
       musescore,
       {},
       "C 1\nD 1\nz 1\nE 1\n"},
      {"abc2midi's late starts",
       abc2midi,
       {},
       "C 1\nD 1\nz 1\nE 1\nz 0.041666668\n"},
      {"--keep-gaps", musescore, keep_gaps(),
       "C 0.9895833\nz 0.010416667\nD 0.9895833\nz 1.0104166\nE "
       "0.9895833\nz 0.010416667\n"},
      {"an overlap of a tick: the next note starts where it starts",
       smf(0, kDivision,
           {"00 90 40 40 | 60 90 3E 40 | 01 80 40 40 | 5F 80 3E 40" + kEnd}),
       {},
       "E 1\nD 1\n"},
      {"a silence of a 1/32 beat is a rest",
       smf(0, kDivision,
           {"00 90 3C 40 | 5D 80 3C 40 | 03 90 3E 40 | 60 80 3E 40" + kEnd}),
       {},
       "C 0.96875\nz 0.03125\nD 1\n"},
      {"played: early, late, let go at 80 %",
       smf(0, kDivision,
           {"02 90 3C 40 | 4E 80 3C 40 | 0E 90 3E 40 | 4C 80 3E 40 | 19 90 40 "
            "40 | 55 80 40 40 | 0A FF 2F 00"}),
       quantized(), "C 1\nD 1\nE 1\n"},
      {"played: a rest that is one",
       smf(0, kDivision,
           {"00 90 3C 40 | 5A 80 3C 40 | 66 90 3E 40 | 58 80 3E 40 | 08 FF 2F "
            "00"}),
       quantized(), "C 1\nz 1\nD 1\n"},
      {"played: eighth-note triplets, then a quarter",
       smf(0, kDivision,
           {"01 90 3C 40 | 1C 80 3C 40 | 04 90 3E 40 | 1C 80 3E 40 | 02 90 40 "
            "40 | 1C 80 40 40 | 06 90 41 40 | 5D 80 41 40 | 02 FF 2F 00"}),
       quantized(), "C 0.33333334\nD 0.33333334\nE 0.33333334\nF 1\n"},
      // 224 ticks is 2 1/3 beats; held 2 ticks, it ends on the next point
      // of the grid, 2 1/2, and the rest after it does too.
      {"played: a note shorter than the grid, then a rest",
       smf(0, kDivision, {"81 60 90 3C 40 | 02 80 3C 40 | 81 66 FF 2F 00"}),
       quantized(), "z 2.3333333\nC 0.16666667\nz 2.25\n"},
      {"a grid of eighths, no triplets",
       smf(0, kDivision,
           {"00 90 3C 40 | 30 80 3C 40 | 02 90 3E 40 | 2E 80 3E 40" + kEnd}),
       quantized(8), "C 0.5\nD 0.5\n"},
  };
  for (const Case& c : cases) check(c);

  // How far the played notes moved: C's start 2 ticks, D's 2, E's 3 (a
  // 1/32 beat); the ends let go early are no move.
  Melody melody;
  std::string err;
  ASSERT_TRUE(melody_of(cases[5].file, quantized(), &melody, &err)) << err;
  EXPECT_EQ(melody.counts.moved, 3u);
  EXPECT_DOUBLE_EQ(melody.counts.largest_move, 3.0 / kDivision);
  EXPECT_EQ(melody.counts.quantized_away, 0u);
}

// The hexadecimal bytes of `text`.
std::string hex_text(std::string_view text) {
  std::string hex;
  for (char c : text) {
    append_hex_byte(static_cast<unsigned char>(c), &hex);
    hex += ' ';
  }
  return hex;
}

// What an import with `options` chooses for `file`: the header's lines,
// then the summary.
std::string chosen(const std::string& file, MelodyOptions options = {},
                   bool letters_given = false) {
  MidiMemory memory(file);
  MidiReader reader(&memory);
  MidiError error;
  EXPECT_TRUE(reader.open(&error)) << error.message;
  MidiChoice choice;
  MelodyCounts counts;
  std::string err;
  if (!choose_from_file(&reader, options, false, letters_given, &choice,
                        &counts, &err, &error)) {
    return "refused: " + err + error.message;
  }
  TuneHeader header;
  add_choice_to_header(choice, options, &header);
  return tune_header_text(header) + choice_summary(choice);
}

// What a MIDI file's meta events and notes give the tune header.
TEST(MidiImport, TheHeaderFromTheFile) {
  // As songexport writes a 3/4 tune in G with a pickup: a time signature
  // of the pickup (1/4), the meter's at its end; instrument 41.
  const std::string ours = smf(
      0, kDivision,
      {"00 FF 03 04 " + hex_text("Tune") +
       "| 00 FF 58 04 01 02 18 08 | 00 FF 59 02 01 00 | 00 FF 51 03 0F 42 40 "
       "| 00 C0 28 | 00 90 3E 40 | 60 80 3E 40 | 00 FF 58 04 03 02 18 08 | 00 "
       "90 42 40 | 60 80 42 40 | 00 90 49 40 | 60 80 49 40" +
       kEnd});
  // No key, meter or tempo; a name with a line break and blanks around.
  const std::string bare =
      smf(0, kDivision,
          {"00 FF 03 06 " + hex_text(" A\nB  ") +
           "| 00 90 42 40 | 60 80 42 40 | 00 90 49 40 | 60 80 49 40" + kEnd});
  // Format 1 as MuseScore writes it: the meters in the first track, the
  // key and the programs with the notes; a drum's program is not the
  // tune's. E minor, 6/8; the tune an octave high (a to g in octave 6).
  const std::string two_tracks = smf(
      1, kDivision,
      {"00 FF 58 04 06 03 24 08 | 00 FF 51 03 07 A1 20" + kEnd,
       "00 FF 59 02 01 01 | 00 C9 10 | 00 C0 49 | 00 90 58 40 | 30 80 58 40 "
       "| 00 90 5A 40 | 30 80 5A 40 | 00 90 5F 40 | 30 80 5F 40 | 00 99 24 "
       "40 | 30 89 24 40" +
           kEnd});
  // A first meter longer than a bar before the next is no pickup.
  const std::string no_pickup = smf(
      0, kDivision,
      {"00 FF 58 04 02 02 18 08 | 00 90 3C 40 | 60 80 3C 40 | 00 FF 58 04 03 "
       "02 18 08 | 00 90 3C 40 | 60 80 3C 40" +
       kEnd});
  MelodyOptions users;
  users.octave = 2;
  users.key = Key{2, false};
  users.maps = {{'Q', 73}};
  MelodyOptions absolute;
  absolute.letters_follow_key = false;
  struct HeaderCase {
    const char* what;
    std::string file;
    MelodyOptions options;
    bool letters_given;
    std::string header;
  } cases[] = {
      {"songexport's",
       ours,
       {},
       false,
       "title Tune\nmeter 3/4\npickup 1\nkey G\ntempo 60\ninstrument 41\n"
       "letters key\nmap X=C#5\n"
       "key G, meter 3/4, pickup 1, 1 pitch mapped: X=C#5"},
      {"one without",
       bare,
       {},
       false,
       "title A B\nkey D\ntempo 120\nletters key\n"
       "key D (fewest accidentals), no pitch mapped"},
      {"MuseScore's two tracks",
       two_tracks,
       {},
       false,
       "meter 6/8\nkey Em\ntempo 120\ninstrument 74\nletters key\noctave 5\n"
       "key Em, meter 6/8, octave 5, no pitch mapped"},
      {"no pickup",
       no_pickup,
       {},
       false,
       "meter 2/4\nkey C\ntempo 120\nletters key\n"
       "key C (fewest accidentals), meter 2/4, no pitch mapped"},
      {"the user's octave, key and map win", ours, users, false,
       "title Tune\nmeter 3/4\npickup 1\nkey D\ntempo 60\ninstrument 41\n"
       "letters key\noctave 2\nmap Q=C#5\nmap X=D4\nmap Y=F#4\n"
       "key D, meter 3/4, pickup 1, octave 2, 2 pitches mapped: X=D4 Y=F#4"},
      {"--letters absolute", ours, absolute, true,
       "title Tune\nmeter 3/4\npickup 1\nkey G\ntempo 60\ninstrument 41\n"
       "map X=F#4\nmap Y=C#5\n"
       "key G, meter 3/4, pickup 1, 2 pitches mapped: X=F#4 Y=C#5"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chosen(c.file, c.options, c.letters_given), c.header);
  }
}

// What the reader itself gives: every note's ticks, key, channel, track and
// velocity, and the tempo map from every track in order.
TEST(MidiReader, NotesAndTemposOfEveryTrack) {
  const std::string file =
      smf(1, kDivision,
          {"00 FF 51 03 07 A1 20 | 10 FF 51 03 0F 42 40" + kEnd,
           "00 95 3C 41 | 10 3E 42 | 10 85 3C 00 | 10 95 3E 00" + kEnd,
           "05 9F 7F 7F | 0B FF 51 03 00 00 01 | 00 FF 2F 00"});
  MidiSong song;
  MidiError error;
  ASSERT_TRUE(read_midi(file, &song, &error)) << error.message;
  EXPECT_EQ(song.format, 1);
  EXPECT_EQ(song.tracks, 3);
  EXPECT_EQ(song.division, (MidiDivision{96, 0, 0}));
  EXPECT_EQ(song.notes, (std::vector<MidiNote>{{0, 32, 60, 6, 2, 0x41},
                                               {5, 16, 127, 16, 3, 0x7F},
                                               {16, 48, 62, 6, 2, 0x42}}));
  EXPECT_EQ(song.tempos,
            (std::vector<MidiTempo>{{0, 500000}, {16, 1000000}, {16, 1}}));
  EXPECT_EQ(song.end, 48u);
}

}  // namespace
}  // namespace songentry
