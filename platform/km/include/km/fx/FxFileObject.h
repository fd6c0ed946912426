// Framework file objects: one per open handle.
#pragma once

#include <km/fx/FxObject.h>

#include <memory>
#include <string>

namespace km::detail
{
struct ProcessContext;
}

namespace km::fx
{

class FxDevice;

class FxFileObject : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::FileObject;

    FxFileObject(FxDevice* device, std::u16string fileName,
                 std::shared_ptr<detail::ProcessContext> process);
    ~FxFileObject() override;

    FxDevice* fileDevice() const { return m_device; }
    PUNICODE_STRING fileName() { return &m_fileNameString; }
    detail::ProcessContext* process() const { return m_process.get(); }
    const std::shared_ptr<detail::ProcessContext>& processPointer() const { return m_process; }

    // Requests of this handle not yet completed; close waits for them.
    void requestStarted();
    void requestFinished();

    // The handle closes: cleanup now, close once no request of it is left.
    void closeHandle();
    bool cleanedUp() const { return m_cleanedUp; }

    bool driverMayDelete() const override { return false; }

private:
    void closeIfIdle();

    FxDevice* m_device;
    std::u16string m_fileName;
    UNICODE_STRING m_fileNameString;
    std::shared_ptr<detail::ProcessContext> m_process;
    long m_requests = 0;
    bool m_cleanedUp = false;
    bool m_closed = false;
};

} // namespace km::fx
