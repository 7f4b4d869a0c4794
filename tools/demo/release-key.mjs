// Makes the demo's release signing key in .cache/update/ unless it exists, and prints the value
// of OVZ_UPDATE_PUBKEY that trusts it. Run by up.sh; the key never leaves .cache.
import { releaseKey, keyDir } from './lib/releases.mjs';

const key = releaseKey();
console.log(`release key in ${keyDir} (OVZ_UPDATE_PUBKEY=${key.publicBase64.slice(0, 16)}…, full value in pubkey.b64)`);
