// Starts one demo server: `node serve.mjs <vendor|panel|lists> <listen address>`.
const [role, address] = process.argv.slice(2);
const roles = { vendor: './vendor.mjs', panel: './panel.mjs', lists: './lists.mjs' };
if (!roles[role] || !address) {
  console.error('usage: node serve.mjs <vendor|panel|lists> <address>');
  process.exit(2);
}
const { start } = await import(roles[role]);
start(address);
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
