#pragma once
// The Windows Firewall's automation interfaces, as far as the helper uses them: declared here
// from their documented method lists, in the order that fixes each method's place in the
// interface's table of functions. A method's place matters, its argument types only where the
// helper calls it.
#include <windows.h>
// After windows.h, which it builds on.
#include <oaidl.h>

namespace vo::firewall {

// {304CE942-6E39-40D8-943A-B913C40C9CD4}: the firewall manager, an in-process class.
inline constexpr GUID kManagerClass = {
    0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
// {F7898AF5-CAC4-4632-A2EC-DA06E5111AF2}
inline constexpr GUID kManagerInterface = {
    0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
// {EC9846B3-2762-4A6B-A214-6ACB603462D2}: an authorised application, made to be added.
inline constexpr GUID kAuthorizedApplicationClass = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
// {B5E64FFA-C2C5-444E-A301-FB5E00018050}
inline constexpr GUID kAuthorizedApplicationInterface = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

struct AuthorizedApplication : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IpVersion(LONG* ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IpVersion(LONG ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scope(LONG* scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scope(LONG scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddresses) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddresses) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;
};

struct AuthorizedApplications : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(AuthorizedApplication* application) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(BSTR imageFileName,
                                         AuthorizedApplication** application) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) = 0;
};

struct Profile : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL notAllowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(IDispatch** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IcmpSettings(IDispatch** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(IDispatch** ports) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Services(IDispatch** services) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_AuthorizedApplications(AuthorizedApplications** applications) = 0;
};

struct Policy : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProfile(Profile** profile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProfileByType(LONG type, Profile** profile) = 0;
};

struct Manager : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_LocalPolicy(Policy** policy) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileType(LONG* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaults() = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR imageFileName, LONG ipVersion,
                                                  LONG portNumber, BSTR localAddress,
                                                  LONG ipProtocol, VARIANT* allowed,
                                                  VARIANT* restricted) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(LONG ipVersion, BSTR localAddress, BYTE type,
                                                      VARIANT* allowed, VARIANT* restricted) = 0;
};

}  // namespace vo::firewall
