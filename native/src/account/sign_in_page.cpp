/*
 * Holds the sign-in page as one constant raw string and returns a view of it, which stays valid
 * for the whole run because the array has static storage. Its script turns each fragment pair into
 * a JSON string field and strips the fragment with replaceState before the fetch starts. A network
 * error and a reply outside 2xx both lead to the same "Could not connect" text.
 */
#include "account/sign_in_page.h"

namespace ambertide::account {

// Served byte for byte as written; keep it self-contained (no outside script or style).
constexpr std::string_view page = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Connecting Ambertide</title>
<style>
body { margin: 0; min-height: 100vh; display: grid; place-items: center;
  background: #09090b; color: #ececf1; font: 16px "Segoe UI", sans-serif; }
p { opacity: 0.7; }
</style>
</head>
<body>
<main>
<h1 id="h">Connecting…</h1>
<p id="p">One moment.</p>
</main>
<script>
(async () => {
  const show = (heading, detail) => {
    document.getElementById("h").textContent = heading;
    document.getElementById("p").textContent = detail;
  };
  const body = Object.fromEntries(new URLSearchParams(location.hash.slice(1)));
  history.replaceState(null, "", location.pathname + location.search);
  try {
    const reply = await fetch("/deliver", { method: "POST",
      headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    if (!reply.ok) throw new Error();
    show("Connected", "Ambertide for Windows is connected. You can close this tab.");
  } catch {
    show("Could not connect", "Return to Ambertide for Windows and try connecting again.");
  }
})();
</script>
</body>
</html>
)page";

// No copy is made: every call returns a view of the same static text.
std::string_view sign_in_page() {
  return page;
}

}  // namespace ambertide::account
