// What the television and web packages declare, in one place for the packer and its checks.

export const APP = {
  title: 'Orvenza Player',
  description: 'Live TV, films and series from your IPTV subscription.',
  vendor: 'Orvenza',
  vendorHost: 'orvenza.tv',
  // Tizen: a ten-character package id and the application's name make the application id.
  tizenWidgetId: 'https://orvenza.tv/player',
  tizenPackage: 'OrvnzPlay1',
  tizenName: 'OrvenzaPlayer',
  webosId: 'com.orvenza.player',
};

// The privileges of what the page calls on a Samsung TV: the network, the remote's extra keys
// (tizen.tvinputdevice), Samsung's player (webapis.avplay). webapis.appcommon.setScreenSaver needs
// no privilege of its own.
export const TIZEN_PRIVILEGES = [
  'http://tizen.org/privilege/internet',
  'http://tizen.org/privilege/tv.inputdevice',
  'http://developer.samsung.com/privilege/avplay',
];

export const TIZEN_ICON = 512;
export const WEBOS_ICONS = { icon: 80, largeIcon: 130 };
export const WEB_ICONS = [192, 512];

// The policy the desktop host sends with its pages (host/src/framework/scripts.h); the checks
// compare the two so that they cannot drift apart.
export const CSP =
  "default-src 'self'; img-src 'self' ovzfetch: data: blob:; media-src 'self' http: https: blob:; " +
  "connect-src 'self' http: https: ovzfetch:; style-src 'self' 'unsafe-inline'; script-src 'self'; " +
  "object-src 'none'; frame-ancestors 'none'";
