#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace QX::Registry
{

// Why an operation of the store failed. The store never throws for these: every expected
// failure comes back as a Status (or a Result holding one) with a readable message.
enum class ErrorCode : std::uint8_t
{
    Ok = 0,
    KeyNotFound,    // the key (or one of its parents) does not exist
    ValueNotFound,  // the key exists but has no value of that name
    KeyHasSubkeys,  // a plain key delete was asked for a key that still has subkeys
    InvalidName,    // a key path or key name the store cannot hold
    InvalidRequest, // a request that makes no sense, e.g. deleting a hive's root
    DamagedFile,    // a hive file could not be read as a hive; it is left untouched
    IoError,        // the file system refused a read or write
};

class Status
{
public:
    Status() = default;
    Status(ErrorCode code, std::string message) : m_code(code), m_message(std::move(message)) {}

    bool ok() const { return m_code == ErrorCode::Ok; }
    ErrorCode code() const { return m_code; }
    // UTF-8 text naming what failed (key path, file and line where that applies).
    const std::string& message() const { return m_message; }

private:
    ErrorCode m_code = ErrorCode::Ok;
    std::string m_message;
};

// A value or the Status telling why there is none.
template <class T> class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status failure) : m_status(std::move(failure)) { assert(!m_status.ok()); }

    bool ok() const { return m_value.has_value(); }
    ErrorCode code() const { return m_status.code(); }
    const Status& status() const { return m_status; }

    const T& value() const&
    {
        assert(ok());
        return *m_value;
    }
    T& value() &
    {
        assert(ok());
        return *m_value;
    }
    T&& value() &&
    {
        assert(ok());
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    Status m_status;
};

} // namespace QX::Registry
