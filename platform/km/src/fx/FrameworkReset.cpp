namespace km::detail
{
void resetFramework() {}
} // namespace km::detail
namespace km::detail
{
struct ProcessContext;
void closeDeviceFiles(ProcessContext&) {}
} // namespace km::detail
