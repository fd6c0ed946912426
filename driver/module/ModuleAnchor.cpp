// The loadable driver module. Its code is the driver library, linked whole so that
// DriverEntry is exported for the driver host.
