// What the stand-in WebView2Loader.dll (programs/fake_webview2_loader.cpp)
// records of the host's calls, and how a test drives its events. The stand-in
// builds its objects' vtables by slot number, counted from the published
// interface definitions, so it also checks the method order the host declares.
#pragma once

#include <windows.h>

struct FakeWebView2 {
  HRESULT create_result;       // answered at once by the loader's entry point
  HRESULT environment_result;  // handed to the environment's completion
  // What the host did.
  int environments;
  int controllers;
  int visible;  // the last put_IsVisible, -1 before any
  int focus_moves;
  int closes;
  int reloads;
  int scripts_run;
  int scripts_added;
  int subscriptions;    // registrations not yet removed
  int handlers_leaked;  // handlers still referenced after WebView2 let them go
  int dev_tools;        // the last value put, -1 before any
  int status_bar;
  int web_messages;
  RECT bounds;
  wchar_t navigated[256];
  wchar_t filter[256];
  wchar_t response_headers[1024];
  wchar_t bridge_script[16384];  // the script added at document creation
};

// Exported by the stand-in. The reset clears what was recorded and answers the
// state, in which the test then sets its wishes.
using FakeWebView2Reset = FakeWebView2* (*)();
using FakeWebView2Request = int (*)(const wchar_t* uri);  // the status put, 0 for none
using FakeWebView2ProcessFailed = void (*)(int kind);
// The page asks to go to `uri`, or to open it in a new window: true when refused.
using FakeWebView2Navigation = bool (*)(const wchar_t* uri);
// The top-level document of `source` posts `text`.
using FakeWebView2Message = void (*)(const wchar_t* source, const wchar_t* text);
