// The scenario keywords as the README documents them; the tests check that
// every example parses, appears in the README and has its effect.
#include "KeywordDocs.h"

namespace simulator {

// clang-format off
const std::vector<TKeywordDoc> KeywordDocs = {
    {"boards", "boards <count>", "boards 3",
     "Replaces the board set by <count> default boards (0 to 64): even indices in the 8-channel "
     "layout, odd ones in the 4-channel layout. Must be the first line."},
    {"board name", "board <i> name \"<text>\"", "board 0 name \"Rig A \u00B15 V \\x80 (simulated)\"",
     "Board <i>'s name: UTF-8 in the file, Windows-1252 in BRD_GetNameA; \\xHH is a raw byte, "
     "\\\\ and \\\" stand for themselves. At most 255 bytes."},
    {"board layout", "board <i> layout 8|4", "board 1 layout 8",
     "Sets (8) or clears (4) bit 11 of the configuration value: 8 or 4 channels per converter."},
    {"board config", "board <i> config <value>", "board 0 config 0x00000C05",
     "The whole configuration value read at 0x38; the layout follows its bit 11."},
    {"board depth", "board <i> depth <words>", "board 0 depth 16",
     "FIFO depth in words (1 to 65536, default 64). Words pushed into a full FIFO are lost."},
    {"board noise", "board <i> noise <volts>", "board 1 noise 0.002",
     "Adds uniform noise of up to <volts> to every conversion, from the seed."},
    {"board name-fails", "board <i> name-fails <status>", "board 1 name-fails 0xE0000011",
     "BRD_GetNameA for board <i> returns <status> (non-zero) and an empty name."},
    {"board absent", "board <i> absent", "board 1 absent",
     "Board <i> answers like an empty slot: reads give 0xFFFFFFFF, writes do nothing."},
    {"highest", "highest <index>", "highest -1",
     "What BRD_GetHighestBoardIndex returns (default: board count - 1); indices above it are "
     "invalid. Negative: no boards."},
    {"seed", "seed <n>", "seed 42",
     "Seed of the noise and of random faults (default 1). Equal seeds give equal runs."},
    {"fault shortfall", "fault shortfall <words> <when> [board <i>]", "fault shortfall 3 at 2",
     "The cycle's last <words> commands push nothing, so the FIFO holds fewer words."},
    {"fault excess", "fault excess <words> <when> [board <i>]", "fault excess 24 from 1",
     "The FIFO gets <words> more words than commanded: the cycle's words once more, in order."},
    {"fault count", "fault count <value> <when> [board <i>]", "fault count 0x90000000 every 5",
     "The count register reads <value>, whatever the FIFO holds."},
    {"fault stuck0", "fault stuck0 <mask> <when> [board <i>]", "fault stuck0 0x00000004 from 3 board 0",
     "The bits of <mask> read as 0 in every word from the FIFO data register."},
    {"fault stuck1", "fault stuck1 <mask> <when> [board <i>]", "fault stuck1 0x00008000 at 1",
     "The bits of <mask> read as 1 in every word from the FIFO data register."},
    {"fault range", "fault range <code> <when> [board <i>]", "fault range 6 every 2 from 1",
     "Words carry range code <code> (0 to 7) instead of the commanded one; the sample is still "
     "converted under the commanded range."},
    {"fault frozen", "fault frozen <when> [board <i>]", "fault frozen from 4 board 1",
     "The data register gives the words it gave in the board's previous cycle again, in order, "
     "whatever the FIFO holds; the count is unchanged."},
    {"fault delay", "fault delay <us> <op>[,<op>...]|all <when> [board <i>]",
     "fault delay 500 PIO_In32,BRD_GetNameA from 0",
     "Each call of the named operations takes <us> more microseconds (busy wait)."},
    {"at", "at <cycle>", "fault shortfall 1 at 0",
     "Only in cycle <cycle>, counted per board: cycle 0 is before the board's first start write; "
     "its cycle n begins with its n-th write of 0x40 to 0x00."},
    {"from", "from <cycle>", "fault excess 1 from 4", "In every cycle from <cycle> on."},
    {"every", "every <n> [from <cycle>]", "fault count 40 every 3 from 2",
     "In cycles <cycle>, <cycle>+<n>, ...; <cycle> defaults to <n>."},
    {"random", "random <percent>", "fault shortfall 2 random 12.5",
     "In each cycle from 1 with the chance <percent>, drawn from the seed, the cycle number and "
     "the line number: reproducible."},
    {"input grounded", "input <inputs> grounded", "input all grounded",
     "The inputs read 0 V. <inputs> is all or board <i>, then optionally channel <k> (0 to 15: "
     "8 x converter + channel): every input of every board, every input of board <i>, or input "
     "<k> only."},
    {"input dc", "input <inputs> dc <volts>", "input board 0 channel 3 dc 1.25",
     "The inputs read a constant <volts> (-100 to 100)."},
    {"input sine", "input <inputs> sine <amplitude> <hz> [<degrees>]",
     "input board 1 channel 8 sine 2.5 0.05 90",
     "A sine of <amplitude> volts and <hz> at <degrees> of phase, in the board's time (0.1 s a "
     "cycle)."},
    {"input square", "input <inputs> square <amplitude> <hz> [<degrees>]",
     "input board 0 channel 0 square 10 1",
     "A square wave of +-<amplitude> volts, high in the first half of each period: the aggressor "
     "of a crosstalk test."},
    {"input default", "input <inputs> default", "input all channel 5 default",
     "The inputs carry the default slow sines again."},
    {"analog offset", "analog <inputs> offset <volts>", "analog board 1 offset -0.0012",
     "Adds <volts> to every conversion of the inputs."},
    {"analog gain", "analog <inputs> gain <ppm>", "analog all gain 150",
     "Multiplies what the inputs receive by 1 + <ppm> / 1e6."},
    {"analog noise", "analog <inputs> noise <volts-rms>", "analog all noise 0.000244",
     "Gaussian noise of standard deviation <volts-rms> on every conversion, from the seed, the "
     "board, the input and the cycle."},
    {"analog drift", "analog <inputs> drift <volts-per-hour>",
     "analog board 0 channel 2 drift 0.0005",
     "The offset grows by <volts-per-hour> per hour of the board's time (36000 cycles)."},
    {"analog step", "analog <inputs> step <volts> at <seconds>",
     "analog board 0 channel 4 step 0.002 at 1800",
     "The offset steps by <volts> from <seconds> of the board's time on (cycle 10 x <seconds>)."},
    {"analog crosstalk", "analog <inputs> crosstalk <dB> from previous|<k>",
     "analog board 0 channel 1 crosstalk -80 from 0",
     "Adds 10^(<dB>/20) of what input <k> receives in the same cycle; from previous, of the "
     "input converted just before it in the cycle (ghosting; none for the cycle's first)."},
    {"analog missing-code", "analog <inputs> missing-code <code>",
     "analog board 1 channel 0 missing-code 3",
     "The converter never gives <code>: a value that rounds to it gives the neighbouring code on "
     "its side."},
    {"analog stuck-code", "analog <inputs> stuck-code <code>", "analog board 0 channel 7 stuck-code -5",
     "The inputs give <code> (-32768 to 32767) in every conversion, whatever they receive."},
    {"replay", "replay <file> [timed]", "replay field-session.txt",
     "Answers every call from the recording <file> (relative to the scenario's folder; in double "
     "quotes when it has spaces): the board list, the names and every register read in the "
     "recorded order. The scenario's only statement."},
    {"replay timed", "replay <file> timed", "replay \"field session.txt\" timed",
     "The same, and every call takes as long as it took when it was recorded."},
};
// clang-format on

}  // namespace simulator
