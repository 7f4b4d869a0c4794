/** The bridge script as the host embeds it. */
export function bridgeSource(): Promise<string>;
