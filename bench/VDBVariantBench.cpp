// Comparison, conversion and arithmetic of values on the query evaluation path; reports heap allocations
// per operation (numbers and short texts should need none).
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

#include "engine/sql/VDBVariant.h"

// The counting operator new below pairs with free(); GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Times single operations on TVDBVariant values and reports how many heap allocations each needs.
// The global operator new is replaced by one that increments this counter, and Measure() compares
// the counter before and after the timed loop. Each benchmark prepares its operands first and
// passes Measure() a lambda with just the operation, so that the setup appears in neither the time
// nor the count. The counter is shared by the whole program, so an allocation on another thread
// during the loop would be counted too.
std::atomic<std::size_t> GAllocations{0};

} // namespace

// Replaces the allocation function for the whole program, including the benchmark library. The
// standard new[] forwards to it and is counted as well.
void* operator new(std::size_t size)
{
    // Relaxed order is enough, since only the total matters and no other data is published through
    // the counter.
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation here; a request for at
    // least one byte avoids that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Memory from the operator new above comes from malloc and so must go back through free, which
// accepts null.
void operator delete(void* p) noexcept
{
    std::free(p);
}

// The form the compiler may call when it knows the size; free does not need it.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using B = TVDBBaseFieldType;

// Runs op for every iteration and reports the heap allocations per iteration.
template <typename Op> void Measure(benchmark::State& state, Op op)
{
    op(); // first use: per-thread collators and settings
    // Read after the warm-up call, so that one-time allocations of the first use are left out.
    const std::size_t before = GAllocations.load();
    for (auto _ : state) {
        op();
    }
    // The right side is evaluated before the counter entry on the left is created, so that entry's
    // own allocation is not included. 2000 allocations over 1000 iterations are reported as 2.
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(GAllocations.load() - before) /
                                                     static_cast<double>(state.iterations()));
}

TVDBVariant Int(std::int32_t v)
{
    TVDBVariant r;
    r.SetAsInteger(v);
    return r;
}

TVDBVariant Text(const char* v)
{
    TVDBVariant r;
    r.SetAsString(v);
    return r;
}

void CompareIntegers(benchmark::State& state)
{
    const TVDBVariant a = Int(41);
    const TVDBVariant b = Int(42);
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b)); });
}
BENCHMARK(CompareIntegers);

void CompareIntegerWithDouble(benchmark::State& state)
{
    const TVDBVariant a = Int(41);
    TVDBVariant b;
    // Mixed types with a fraction that matters: cut down to an integer, 41.5 would equal 41.
    b.SetAsDouble(41.5);
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b)); });
}
BENCHMARK(CompareIntegerWithDouble);

void CompareShortTexts(benchmark::State& state)
{
    // One text is the beginning of the other, so no difference shows up before the shorter one
    // ends.
    const TVDBVariant a = Text("Banking");
    const TVDBVariant b = Text("Banking2");
    const bool caseInsensitive = state.range(0) != 0;
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b, true, false, caseInsensitive)); });
}
BENCHMARK(CompareShortTexts)->Arg(0)->Arg(1);

void CompareRecordKeys(benchmark::State& state)
{
    // Record keys: 25 characters, equal up to the end.
    const TVDBVariant a = Text("46381750000000_Administ");
    const TVDBVariant b = Text("46381750000001_Administ");
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b)); });
}
BENCHMARK(CompareRecordKeys);

void CompareAccentedTexts(benchmark::State& state)
{
    // UTF-8 bytes of "München été". A hex escape takes in every hex digit that follows, so a
    // letter from a to f or a digit directly after one would need the literal to be split.
    const TVDBVariant a = Text("M\xc3\xbcnchen \xc3\xa9t\xc3\xa9");
    const TVDBVariant b = Text("Muenchen ete");
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b, true, false, true)); });
}
BENCHMARK(CompareAccentedTexts);

void CompareDateTimeWithDate(benchmark::State& state)
{
    TVDBVariant a;
    a.SetAsVDBDateTime({VDBEncodeDate(2026, 12, 20), 36000000});
    TVDBVariant b;
    b.SetAsVDBDate(VDBEncodeDate(2026, 12, 15));
    Measure(state, [&] { benchmark::DoNotOptimize(a.Compare(b)); });
}
BENCHMARK(CompareDateTimeWithDate);

void AddIntegers(benchmark::State& state)
{
    TVDBVariant a = Int(0);
    const TVDBVariant one = Int(1);
    Measure(state, [&] {
        a.Add(one);
        // The sum lives on across iterations; restarting it after 1,000,001 keeps long runs within
        // the 32-bit range. The check is part of the measured time.
        if (a.GetAsInteger() > 1000000) {
            a.SetAsInteger(0);
        }
    });
}
BENCHMARK(AddIntegers);

void SetShortText(benchmark::State& state)
{
    TVDBVariant v;
    Measure(state, [&] {
        v.SetAsString("Banking");
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(SetShortText);

void CopyValue(benchmark::State& state)
{
    const TVDBVariant source = Text("Banking");
    TVDBVariant target;
    Measure(state, [&] {
        // Assigns to the same target each time, so this measures overwriting an existing value,
        // not constructing a new one.
        target = source;
        benchmark::DoNotOptimize(target);
    });
}
BENCHMARK(CopyValue);

void DecodeTextField(benchmark::State& state)
{
    // A record key field read into the same value for every row: the buffer is reused.
    const std::string field = "46381750000000_Administ";
    // The extra byte takes in the terminating zero that c_str() guarantees: 23 characters give 24
    // bytes. The span only refers to field, which must therefore outlive the measurement.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(field.c_str()),
                                              field.size() + 1);
    TVDBVariant v;
    Measure(state, [&] {
        v.SetDataBytes(B::bftChar, bytes);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(DecodeTextField);

void IntegerToText(benchmark::State& state)
{
    const TVDBVariant v = Int(1234567);
    Measure(state, [&] { benchmark::DoNotOptimize(v.GetAsString()); });
}
BENCHMARK(IntegerToText);

void TextToInteger(benchmark::State& state)
{
    const TVDBVariant v = Text("1234567");
    Measure(state, [&] { benchmark::DoNotOptimize(v.GetAsInteger()); });
}
BENCHMARK(TextToInteger);

void DateToText(benchmark::State& state)
{
    TVDBVariant v;
    v.SetAsVDBDateTime({VDBEncodeDate(2026, 12, 24), 36000000});
    Measure(state, [&] { benchmark::DoNotOptimize(v.GetAsString()); });
}
BENCHMARK(DateToText);

void TextToDate(benchmark::State& state)
{
    const TVDBVariant v = Text("24.12.2026 10:00:00");
    Measure(state, [&] { benchmark::DoNotOptimize(v.GetAsVDBDateTime()); });
}
BENCHMARK(TextToDate);

void SortKey(benchmark::State& state)
{
    // Each call returns a new key that is discarded at once, so building and releasing it are both
    // measured.
    Measure(state, [&] { benchmark::DoNotOptimize(VDBAnsiSortKey("Banking", state.range(0) != 0)); });
}
BENCHMARK(SortKey)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
