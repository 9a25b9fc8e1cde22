// Firewall reading on Windows, read only: Windows Firewall's policy (INetFwPolicy2) for whether it
// is on for the current profiles and whether an enabled inbound block rule names tesk's programs,
// and the network list (INetworkListManager) for whether a connected network is Public. Whatever
// a call does not answer is unknown.

// clang-format off
#include <initguid.h>
#include <windows.h>
#include <oleauto.h>
#include <netfw.h>
#include <netlistmgr.h>
// clang-format on

#include "tesk/platform/firewall.hpp"

#include <array>
#include <cwctype>
#include <string_view>

namespace tesk::platform {
namespace {

// One COM reference, released at the end of its scope.
template <class Interface> class ComRef {
public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  Interface** out() { return &pointer_; }
  void** out_void() { return reinterpret_cast<void**>(&pointer_); }
  Interface* operator->() const { return pointer_; }
  Interface& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

private:
  Interface* pointer_ = nullptr;
};

// COM for this thread, for the reading's duration. A thread already in another apartment model
// keeps it and can still make these calls.
class ComScope {
public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  [[nodiscard]] bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
  HRESULT result_;
};

class BstrText {
public:
  ~BstrText() { ::SysFreeString(text_); }
  BSTR* out() { return &text_; }
  [[nodiscard]] std::wstring_view view() const {
    return text_ == nullptr ? std::wstring_view{} : std::wstring_view(text_, ::SysStringLen(text_));
  }

private:
  BSTR text_ = nullptr;
};

constexpr std::array<NET_FW_PROFILE_TYPE2, 3> PROFILES = {
    NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC};

// Whether `path` names one of tesk's programs, whatever its folder and case.
bool names_tesk(std::wstring_view path) {
  const auto slash = path.find_last_of(L"\\/");
  const auto file = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  for (const std::wstring_view program : {L"tesk-companion.exe", L"tesk-headless.exe"}) {
    if (file.size() != program.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < file.size() && same; ++i)
      same = std::towlower(file[i]) == std::towlower(program[i]);
    if (same) return true;
  }
  return false;
}

Finding firewall_on(INetFwPolicy2& policy, long profiles) {
  bool unknown = false;
  for (const auto profile : PROFILES) {
    if ((profiles & profile) == 0) continue;
    VARIANT_BOOL on = VARIANT_FALSE;
    if (FAILED(policy.get_FirewallEnabled(profile, &on))) {
      unknown = true;
    } else if (on != VARIANT_FALSE) {
      return Finding::yes;
    }
  }
  return unknown ? Finding::unknown : Finding::no;
}

// Yes when an enabled inbound block rule of a current profile names one of tesk's programs.
Finding blocking_rule(INetFwPolicy2& policy, long profiles) {
  ComRef<INetFwRules> rules;
  if (FAILED(policy.get_Rules(rules.out())) || !rules) return Finding::unknown;
  ComRef<IUnknown> enumerator_unknown;
  if (FAILED(rules->get__NewEnum(enumerator_unknown.out())) || !enumerator_unknown)
    return Finding::unknown;
  ComRef<IEnumVARIANT> enumerator;
  if (FAILED(enumerator_unknown->QueryInterface(IID_IEnumVARIANT, enumerator.out_void())) ||
      !enumerator)
    return Finding::unknown;

  bool unreadable = false;
  for (;;) {
    VARIANT item;
    ::VariantInit(&item);
    ULONG fetched = 0;
    const HRESULT next = enumerator->Next(1, &item, &fetched);
    if (next != S_OK || fetched == 0) {
      ::VariantClear(&item);
      if (FAILED(next)) unreadable = true;
      break;
    }
    ComRef<INetFwRule> rule;
    const bool is_object = item.vt == VT_DISPATCH && item.pdispVal != nullptr;
    if (!is_object || FAILED(item.pdispVal->QueryInterface(IID_INetFwRule, rule.out_void()))) {
      ::VariantClear(&item);
      unreadable = true;
      continue;
    }
    ::VariantClear(&item);
    NET_FW_RULE_DIRECTION direction{};
    NET_FW_ACTION action{};
    VARIANT_BOOL enabled = VARIANT_FALSE;
    long rule_profiles = 0;
    BstrText application;
    if (FAILED(rule->get_Direction(&direction)) || FAILED(rule->get_Action(&action)) ||
        FAILED(rule->get_Enabled(&enabled)) || FAILED(rule->get_Profiles(&rule_profiles)) ||
        FAILED(rule->get_ApplicationName(application.out()))) {
      unreadable = true;
      continue;
    }
    if (direction == NET_FW_RULE_DIR_IN && action == NET_FW_ACTION_BLOCK &&
        enabled != VARIANT_FALSE && (rule_profiles & profiles) != 0 &&
        names_tesk(application.view()))
      return Finding::yes;
  }
  return unreadable ? Finding::unknown : Finding::no;
}

// Yes when a connected network is in the Public category.
Finding public_network() {
  ComRef<INetworkListManager> networks_manager;
  if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager, networks_manager.out_void())) ||
      !networks_manager)
    return Finding::unknown;
  ComRef<IEnumNetworks> networks;
  if (FAILED(networks_manager->GetNetworks(NLM_ENUM_NETWORK_CONNECTED, networks.out())) ||
      !networks)
    return Finding::unknown;
  bool unreadable = false;
  bool any = false;
  for (;;) {
    ComRef<INetwork> network;
    ULONG fetched = 0;
    const HRESULT next = networks->Next(1, network.out(), &fetched);
    if (next != S_OK || fetched == 0 || !network) {
      if (FAILED(next)) unreadable = true;
      break;
    }
    any = true;
    NLM_NETWORK_CATEGORY category{};
    if (FAILED(network->GetCategory(&category))) {
      unreadable = true;
    } else if (category == NLM_NETWORK_CATEGORY_PUBLIC) {
      return Finding::yes;
    }
  }
  // No connected network at all tells nothing about the console's network.
  return unreadable || !any ? Finding::unknown : Finding::no;
}

class WindowsFirewallReader final : public FirewallReader {
public:
  [[nodiscard]] FirewallFindings read() const override {
    FirewallFindings findings;
    findings.applicable = true;
    const ComScope com;
    if (!com.usable()) return findings;
    findings.public_network = public_network();
    ComRef<INetFwPolicy2> policy;
    if (FAILED(::CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_INetFwPolicy2, policy.out_void())) ||
        !policy)
      return findings;
    long profiles = 0;
    if (FAILED(policy->get_CurrentProfileTypes(&profiles)) || profiles == 0) return findings;
    findings.firewall_on = firewall_on(*policy, profiles);
    findings.blocking_rule = blocking_rule(*policy, profiles);
    return findings;
  }
};

} // namespace

std::unique_ptr<FirewallReader> system_firewall_reader() {
  return std::make_unique<WindowsFirewallReader>();
}

} // namespace tesk::platform
