#pragma once

// What every benchmark program shares: clocks, the process's own processor time and memory, the time it may run,
// and one way to print a figure beside its bare counterpart.

#include <cstddef>
#include <string>

namespace bench
{

/// Seconds on a steady clock.
double Now();
/// Processor time of the whole process so far, user and kernel, in seconds.
double ProcessSeconds();
/// Processor time of the calling thread so far, in seconds: the work of a single-threaded loop, whatever else the
/// machine runs.
double ThreadSeconds();
/// The same of another thread of this process.
double ThreadSeconds(void* thread);
/// Memory that the process has committed for itself, in bytes.
size_t PrivateBytes();

/// The seconds that a part may run: "--seconds N" on the command line, else `full`.
double Budget(int argc, char** argv, double full);
/// The value of "--name V" on the command line; `fallback` when it is not there.
double Option(int argc, char** argv, const std::string& name, double fallback);

/// A line of the report: our figure beside the bare one, their ratio, and whether it reaches `goal` (ours over
/// bare, when higher is better; bare over ours otherwise).
void Compare(const std::string& what, double ours, double bare, const std::string& unit, double goal,
             bool higherIsBetter = true, const std::string& counterpart = "bare");
/// A line that states a goal met or not, with its figures.
void Verdict(const std::string& what, const std::string& figures, bool met);
/// The memory lines of a load: private bytes before the streams opened, once they were warm and at the end. Flat
/// means that what grew after the warm-up is within 2% of what the streams took; the figure a stream gives how many
/// such streams (`kind`) fit the 2 GB of a 32-bit process.
void Memory(const std::string& what, size_t baseline, size_t warm, size_t end, int streams, const std::string& kind);
/// A line of figures that have no goal.
void Note(const std::string& what, const std::string& figures);

} // namespace bench
