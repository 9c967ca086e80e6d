/*
 * Times lock and semaphore operations on a single thread, so the figures hold the cost of the
 * calls without contention.
 */
#include <benchmark/benchmark.h>

#include "Utilities/Threading.h"

namespace
{
void BM_MutexGuardUncontended(benchmark::State& state)
{
	Threading::Mutex mutex;
	for (auto _ : state)
	{
		Threading::MutexGuard lock(mutex);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_MutexGuardUncontended);

void BM_RecursiveMutexTwice(benchmark::State& state)
{
	Threading::RecursiveMutex mutex;
	for (auto _ : state)
	{
		mutex.Acquire();
		mutex.Acquire();
		mutex.Release();
		mutex.Release();
	}
}
BENCHMARK(BM_RecursiveMutexTwice);

void BM_SemaphorePostWait(benchmark::State& state)
{
	Threading::Semaphore sema;
	for (auto _ : state)
	{
		// Posting first leaves a count for the wait to take; no other thread exists here to wake
		// it.
		sema.Post();
		sema.WaitWithoutYield();
	}
}
BENCHMARK(BM_SemaphorePostWait);
} // namespace
