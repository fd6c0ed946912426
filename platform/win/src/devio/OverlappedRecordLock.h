// Serialises the two writers of one OVERLAPPED record: a completing request (status, then the
// record's event) and a new request started on the same record (event reset, then pending).
// Without it a caller that saw the old request's status could reuse the record before the old
// request set the event, and the late set would wake the new request's wait too early.
#pragma once

#include "win/OverlappedIo.h"

#include <mutex>

namespace qxwin::detail
{
std::mutex& overlappedRecordLock(const OVERLAPPED* overlapped);
} // namespace qxwin::detail
