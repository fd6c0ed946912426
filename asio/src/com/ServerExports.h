// The four functions the library exports, and nothing else.
#pragma once

#include "win/ComInterfaces.h"

#define QX_COM_EXPORT extern "C" __attribute__((visibility("default")))

QX_COM_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
QX_COM_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow();
QX_COM_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer();
QX_COM_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer();
