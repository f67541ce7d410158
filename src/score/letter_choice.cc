#include "score/letter_choice.h"

#include <algorithm>
#include <cstdlib>

#include "score/key_spelling.h"
#include "songfile/note.h"

namespace songentry {

LetterMeanings key_letter_meanings(int octave, const Key& key) {
  return letter_meanings(octave, {}, key);
}

int best_octave(const PitchCounts& counts, const Key& key) {
  int best = kDefaultOctave;
  uint64_t best_count = 0;
  // The default octave first, then ever further from it, lower first, so
  // the first that is strictly better wins ties as documented.
  for (int distance = 0; distance <= kMaxOctave - kMinOctave; ++distance) {
    for (int octave : {kDefaultOctave - distance, kDefaultOctave + distance}) {
      if (octave < kMinOctave || octave > kMaxOctave) continue;
      const LetterMeanings letters = key_letter_meanings(octave, key);
      uint64_t count = 0;
      for (const char* letter = "ABCDEFGabcdefg"; *letter != 0; ++letter) {
        const int pitch = letters.of(*letter);
        if (pitch >= 0) count += counts[static_cast<size_t>(pitch)];
      }
      if (count > best_count) {
        best = octave;
        best_count = count;
      }
      if (distance == 0) break;
    }
  }
  return best;
}

LetterChoice choose_free_letters(const PitchCounts& needing,
                                 const std::bitset<256>& taken) {
  std::vector<int> pitches;
  for (int pitch = 0; pitch <= kMaxPitch; ++pitch) {
    if (needing[static_cast<size_t>(pitch)] != 0) pitches.push_back(pitch);
  }
  std::stable_sort(pitches.begin(), pitches.end(), [&](int a, int b) {
    return needing[static_cast<size_t>(a)] > needing[static_cast<size_t>(b)];
  });
  LetterChoice choice;
  size_t next = 0;
  for (int pitch : pitches) {
    while (next < kFreeLetterOrder.size() &&
           taken[static_cast<unsigned char>(kFreeLetterOrder[next])]) {
      ++next;
    }
    if (next == kFreeLetterOrder.size()) {
      choice.left_over.push_back(pitch);
    } else {
      choice.maps.emplace_back(kFreeLetterOrder[next++], pitch);
    }
  }
  std::sort(choice.left_over.begin(), choice.left_over.end());
  return choice;
}

std::string maps_text(const LetterMap& maps) {
  std::string text;
  for (const auto& [letter, pitch] : maps) {
    if (!text.empty()) text += ' ';
    append_shown_letter(letter, &text);
    text += '=';
    text += pitch == kRest ? std::string("rest") : pitch_name(pitch);
  }
  return text;
}

}  // namespace songentry
