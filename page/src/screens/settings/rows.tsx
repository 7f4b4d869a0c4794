import type { ReactNode } from 'react';

// The rows the settings and account screens are built from: action rows (label left, value right,
// Enter acts), focusable information rows (a remote can scroll to them) and plain information
// rows, grouped under headings with muted hints between them.

/** The accessible name of a row: the label, ": " and the value, or the label alone. */
export function rowLabel(label: string, value: string): string {
  return value === '' || value === '›' ? label : label + ': ' + value;
}

export interface ActionRowProps {
  id: string;
  label: string;
  value?: string;
  danger?: boolean;
  onChoose(): void;
}

export function ActionRow({ id, label, value = '', danger = false, onChoose }: ActionRowProps) {
  return (
    <button
      type="button"
      className="st-row st-row--action"
      data-sn=""
      data-sn-id={id}
      tabIndex={0}
      aria-label={rowLabel(label, value)}
      onClick={onChoose}
    >
      <span className="st-row__label">{label}</span>
      {value !== '' ? <span className={danger ? 'st-row__value st-row__value--danger' : 'st-row__value'}>{value}</span> : null}
    </button>
  );
}

export interface InfoRowProps {
  id?: string;
  label: string;
  value: ReactNode;
  /** Navigable, so that a remote can scroll to it. */
  focusable?: boolean;
  danger?: boolean;
  /** A name for tests and styles ("mac", "expires", ...). */
  field?: string;
}

export function InfoRow({ id, label, value, focusable = false, danger = false, field }: InfoRowProps) {
  const nav = focusable ? { 'data-sn': '', tabIndex: 0, ...(id ? { 'data-sn-id': id } : {}) } : {};
  const text = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  return (
    <div
      className="st-row st-row--info"
      {...nav}
      {...(field ? { 'data-field': field } : {})}
      aria-label={text ? rowLabel(label, text) : label}
    >
      <span className="st-row__label">{label}</span>
      <span className={danger ? 'st-row__value st-row__value--plain st-row__value--danger' : 'st-row__value st-row__value--plain'}>
        {value}
      </span>
    </div>
  );
}

export function Heading({ children }: { children: ReactNode }) {
  return <h2 className="st-heading">{children}</h2>;
}

export function Hint({ children, status = false }: { children: ReactNode; status?: boolean }) {
  return (
    <p className="st-hint" {...(status ? { role: 'status' } : {})}>
      {children}
    </p>
  );
}
