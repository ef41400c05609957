// Interlocked operations on shared words (sequentially consistent, as the kernel's are).
#pragma once

#include "platform/kernel/types.h"

// Wraps the compiler's atomic builtins so that several threads can read and change shared 32-bit
// words, 64-bit words and pointers without a lock. Increment and decrement return the new value,
// while the exchange, add, or, and compare forms return what the word held before.
template <typename T>
inline T QnAtomicLoad(const volatile T* p) {
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
template <typename T>
inline void QnAtomicStore(volatile T* p, T v) {
    __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}

inline LONG InterlockedIncrement(volatile LONG* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(volatile LONG* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
// Returns the value from before the addition, unlike InterlockedIncrement: with 5 in the word and
// v = 3 it stores 8 and returns 5.
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(volatile LONG* p, LONG v) {
    return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAnd(volatile LONG* p, LONG v) {
    return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
// On a mismatch the builtin writes the value it found into the local comparand; on a match
// comparand already equals the old value. The swap therefore took place exactly when the result
// equals the comparand passed in: with 7 in the word and comparand 0, it returns 7 and stores
// nothing.
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG64 InterlockedIncrement64(volatile LONG64* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedDecrement64(volatile LONG64* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchange64(volatile LONG64* p, LONG64 v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedOr64(volatile LONG64* p, LONG64 v) {
    return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedAnd64(volatile LONG64* p, LONG64 v) {
    return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(volatile LONG64* p, LONG64 exchange, LONG64 comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Changes no word itself; it only keeps memory accesses before the call ordered against those
// after it.
inline void KeMemoryBarrier() {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
