// Everything the platform layer offers a driver.
#pragma once

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/io.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/status.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/types.h"
