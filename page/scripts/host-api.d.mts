export interface Declaration {
  commands: Record<string, { windows: readonly string[]; doc: string; errors?: string }>;
  events: Record<string, string>;
  bus: Record<string, { from: readonly string[]; doc: string }>;
  types: Record<string, { args?: string; result?: string }>;
}
export function loadDeclaration(): Promise<Declaration>;
export function header(d: Declaration): string;
export function docs(d: Declaration): string;
